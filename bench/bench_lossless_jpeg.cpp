// Lossless JPEG decoding speed on streams written by dcmcjpeg (see lossless_vs_peers.sh, which
// makes the fixtures and compares with dcmdjpeg and gdcmconv in the same run).
//   Decode/SET            decoding only, streams already in memory (counter MP/s)
//   ReadDecodeWrite/SET   per frame: read the stream file, decode, write the samples to a file
// The fixtures are taken from $LUMORA_LJPEG_DIR, or made once in the temporary folder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "dicom/LosslessJPEG.h"

namespace {

namespace fs = std::filesystem;

struct FrameSet {
  std::vector<fs::path> files;
  std::vector<std::vector<std::uint8_t>> streams;
  double megapixels = 0;
};

fs::path FixtureDir() {
  if (const char* dir = std::getenv("LUMORA_LJPEG_DIR")) return dir;
  static const fs::path made = [] {
    const fs::path dir = fs::temp_directory_path() / "lumora-lossless-jpeg-bench";
    if (!fs::exists(dir / "rgb" / "019.jpg")) {
      const fs::path script = fs::path(__FILE__).parent_path() / "lossless_vs_peers.sh";
      const std::string command =
          "bash '" + script.string() + "' --fixtures '" + dir.string() + "'";
      if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make fixtures");
    }
    return dir;
  }();
  return made;
}

std::vector<std::uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

const FrameSet& Frames(const std::string& name) {
  static std::map<std::string, FrameSet> sets;
  auto it = sets.find(name);
  if (it != sets.end()) return it->second;
  FrameSet s;
  for (const auto& e : fs::directory_iterator(FixtureDir() / name)) s.files.push_back(e.path());
  std::sort(s.files.begin(), s.files.end());
  lumora::LosslessJPEG decoder;
  for (const fs::path& f : s.files) {
    s.streams.push_back(ReadFile(f));
    if (decoder.Decode(s.streams.back().data(), s.streams.back().size()).empty())
      throw std::runtime_error("fixture does not decode: " + f.string());
    s.megapixels += decoder.Width() * static_cast<double>(decoder.Height()) / 1e6;
  }
  return sets.emplace(name, std::move(s)).first->second;
}

void Decode(benchmark::State& state, const char* name) {
  const FrameSet& s = Frames(name);
  lumora::LosslessJPEG decoder;
  for (auto _ : state) {
    for (const auto& stream : s.streams) {
      std::vector<std::uint8_t> image = decoder.Decode(stream.data(), stream.size());
      benchmark::DoNotOptimize(image.data());
    }
  }
  state.counters["MP/s"] =
      benchmark::Counter(s.megapixels * 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void ReadDecodeWrite(benchmark::State& state, const char* name) {
  const FrameSet& s = Frames(name);
  const fs::path out = FixtureDir() / (std::string(name) + ".decoded.raw");
  for (auto _ : state) {
    std::ofstream sink(out, std::ios::binary | std::ios::trunc);
    for (const fs::path& f : s.files) {
      const std::vector<std::uint8_t> stream = ReadFile(f);
      lumora::LosslessJPEG decoder;  // one object per frame, as the frame reader uses it
      const std::vector<std::uint8_t> image = decoder.Decode(stream.data(), stream.size());
      sink.write(reinterpret_cast<const char*>(image.data()),
                 static_cast<std::streamsize>(image.size()));
    }
  }
  state.counters["MP/s"] =
      benchmark::Counter(s.megapixels * 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(Decode, ct, "ct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, ct7, "ct7")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, rgb, "rgb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadDecodeWrite, ct, "ct")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadDecodeWrite, rgb, "rgb")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
