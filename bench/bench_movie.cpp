// Movie decoding: sequential frames of a 1920 x 1080 H.264 movie, single frames far into a
// 1,000-frame movie, and random seeks, each beside the ffmpeg program decoding the same
// frames to rgb24 (process start included: what a user of the program would wait).
// The movie is made once by ffmpeg into the temporary folder (about a minute), with a key
// frame every second as cameras and screen recorders write them: a frame is as far from
// its key frame as 59 frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dicom/MovieFile.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFrames = 1000, kFps = 60;

const std::string& Movie() {
  static const std::string path = [] {
    const fs::path p = fs::temp_directory_path() / "lumora-bench-1080p-1000-g60.mp4";
    if (!fs::exists(p)) {
      const std::string cmd =
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=" + std::to_string(kFps) +
          " -frames:v " + std::to_string(kFrames) +
          " -c:v libx264 -preset ultrafast -g 60 -pix_fmt yuv420p '" + p.string() + ".part.mp4'" +
          " && mv '" + p.string() + ".part.mp4' '" + p.string() + "'";
      if (std::system(cmd.c_str()) != 0) return std::string();
    }
    return p.string();
  }();
  return path;
}

double Seconds(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SequentialDecode(benchmark::State& state) {
  if (Movie().empty()) return state.SkipWithError("ffmpeg could not make the movie");
  lumora::MovieReader reader;
  if (reader.Open(Movie()) != 0) return state.SkipWithError(reader.Error().c_str());
  std::vector<std::uint8_t> frame;
  int n = 0;
  for (auto _ : state) {
    if (reader.ReadFrame(n, frame) != 0) return state.SkipWithError(reader.Error().c_str());
    n = (n + 1) % reader.FrameCount();
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequentialDecode)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ffmpeg's own frames per second over the whole movie, to rgb24.
void BM_SequentialDecodeFfmpeg(benchmark::State& state) {
  if (Movie().empty()) return state.SkipWithError("ffmpeg could not make the movie");
  for (auto _ : state) {
    const double s = Seconds("ffmpeg -v error -threads 0 -i '" + Movie() +
                             "' -f rawvideo -pix_fmt rgb24 -y /dev/null");
    state.SetIterationTime(s / kFrames);
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SequentialDecodeFfmpeg)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Opening the movie and showing frame N, as a viewer does when the user jumps there:
// 900 lies on a key frame, 959 is the last of its group.
void BM_OpenAndShowFrame(benchmark::State& state) {
  if (Movie().empty()) return state.SkipWithError("ffmpeg could not make the movie");
  std::vector<std::uint8_t> frame;
  for (auto _ : state) {
    lumora::MovieReader reader;
    if (reader.Open(Movie()) != 0 || reader.ReadFrame(int(state.range(0)), frame) != 0)
      return state.SkipWithError(reader.Error().c_str());
  }
}
BENCHMARK(BM_OpenAndShowFrame)
    ->Arg(900)
    ->Arg(959)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();

void BM_RandomSeek(benchmark::State& state) {
  if (Movie().empty()) return state.SkipWithError("ffmpeg could not make the movie");
  lumora::MovieReader reader;
  if (reader.Open(Movie()) != 0) return state.SkipWithError(reader.Error().c_str());
  std::mt19937 random(7);
  std::vector<std::uint8_t> frame;
  for (auto _ : state)
    if (reader.ReadFrame(int(random() % kFrames), frame) != 0)
      return state.SkipWithError(reader.Error().c_str());
}
BENCHMARK(BM_RandomSeek)->Unit(benchmark::kMillisecond)->Iterations(40)->UseRealTime();

// The same random frames from the ffmpeg program: an accurate seek to the frame's time.
void BM_RandomSeekFfmpeg(benchmark::State& state) {
  if (Movie().empty()) return state.SkipWithError("ffmpeg could not make the movie");
  std::mt19937 random(7);
  for (auto _ : state) {
    const int n = int(random() % kFrames);
    char at[32];
    std::snprintf(at, sizeof at, "%.4f", double(n) / kFps);
    const double s = Seconds(std::string("ffmpeg -v error -ss ") + at + " -i '" + Movie() +
                             "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -y /dev/null");
    state.SetIterationTime(s);
  }
}
BENCHMARK(BM_RandomSeekFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
