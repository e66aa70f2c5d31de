// The movie module: FFmpeg's demuxers, decoders, encoders and pixel converters behind the
// reader and writer of dicom/MovieModule.h. Built as liblumora-movie.so and opened by the
// program the first time it meets a movie.
#include "dicom/MovieModule.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>

namespace lumora {

namespace {

// Frames larger than this are refused rather than allocated (a damaged header can claim
// anything).
constexpr std::int64_t kMaxPixels = std::int64_t(16384) * 16384;

// Turns a negative library result into the library's message for it, as a std::string.
std::string AvText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The library reports every oddity of a damaged stream on stderr; our own messages say
// what matters, naming the file.
void QuietLibrary() {
  static std::once_flag once;
  // The log level applies to the whole process. call_once makes sure it is set only once, even
  // when several threads open their first movie at the same time.
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Each deleter passes a copy of the pointer to a library free function that takes a pointer to a
// pointer. The unique_ptr itself is already giving up the pointer at that moment.
struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct IoFreer {
  void operator()(AVIOContext* io) const {
    // The library may replace the buffer that was given to avio_alloc_context, so the buffer the
    // context holds now is the one that must be freed.
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// A stream held in memory, read through the library's IO callbacks.
struct MemorySource {
  std::vector<std::uint8_t> bytes;
  std::size_t pos = 0;

  static int Read(void* opaque, std::uint8_t* buf, int size) {
    auto* m = static_cast<MemorySource*>(opaque);
    const std::size_t left = m->bytes.size() - m->pos;
    // An exhausted stream answers with end-of-file rather than 0 bytes, and a negative size reads
    // nothing.
    if (left == 0) return AVERROR_EOF;
    const std::size_t n = std::min(left, std::size_t(std::max(size, 0)));
    std::memcpy(buf, m->bytes.data() + m->pos, n);
    m->pos += n;
    return int(n);
  }
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence) {
    auto* m = static_cast<MemorySource*>(opaque);
    const auto size = std::int64_t(m->bytes.size());
    // An AVSEEK_SIZE request asks only for the total length; the position does not move.
    if (whence & AVSEEK_SIZE) return size;
    std::int64_t to = offset;
    // AVSEEK_FORCE is only a hint, so it is masked off before the seek mode is chosen.
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        to += std::int64_t(m->pos);
        break;
      case SEEK_END:
        to += size;
        break;
      default:
        return -1;
    }
    // Seeking exactly to the end is allowed, and the next Read then reports end-of-file. Any
    // position outside 0..size is refused.
    if (to < 0 || to > size) return -1;
    m->pos = std::size_t(to);
    return to;
  }
};

}  // namespace

// ---------------------------------------------------------------- reading

class FfmpegReader final : public MovieReaderBackend {
 public:
  static constexpr int kOk = MovieReader::kOk;
  static constexpr int kOpenFailed = MovieReader::kOpenFailed;
  static constexpr int kNoVideo = MovieReader::kNoVideo;
  static constexpr int kBadFrame = MovieReader::kBadFrame;
  static constexpr int kDecodeFailed = MovieReader::kDecodeFailed;

  FfmpegReader();
  ~FfmpegReader() override;
  int Open(const std::string& path) override;
  int OpenMemory(std::vector<std::uint8_t> bytes, const std::string& name) override;
  bool IsOpen() const override;
  int FrameCount() const override;
  int Width() const override;
  int Height() const override;
  int FrameTimeMs() const override;
  bool Palettised() const override;
  const std::string& CodecName() const override;
  int ReadFrame(int n, std::uint8_t* out, PixelOrder order) override;
  const std::string& Error() const override;

 private:
  struct State;
  int OpenStreams();
  // To the first frame: by its time, or (byBytes, or when that fails) to the first byte.
  bool Rewind(bool byBytes = false);
  bool SeekTo(std::int64_t time);
  int DecodeTo(std::int64_t target);
  // Each Open replaces the whole State, so nothing from an earlier movie is carried into the next
  // one.
  std::unique_ptr<State> s_;
};

struct FfmpegReader::State {
  std::string name;
  std::string error;
  std::string codecName;
  // The memory stream (DICOM video); the IO context reads from it. Declared before the
  // contexts that use it so that it outlives them.
  std::unique_ptr<MemorySource> memory;
  // Members are destroyed in reverse order: the scaler, packet, frame, decoder and format go
  // first, then io, then memory. So the format context is always closed while the IO it reads
  // through still exists.
  std::unique_ptr<AVIOContext, IoFreer> io;
  std::unique_ptr<AVFormatContext, FormatCloser> format;
  std::unique_ptr<AVCodecContext, CodecCloser> decoder;
  std::unique_ptr<AVFrame, FrameFreer> frame;
  std::unique_ptr<AVPacket, PacketFreer> packet;
  std::unique_ptr<SwsContext, ScalerFreer> scaler;
  // This stays -1 until OpenStreams chooses a video stream.
  int stream = -1;
  int width = 0, height = 0;
  int frameTimeMs = 0;
  bool palettised = false;
  // Presentation times of every frame in order, and those of the key frames. Without
  // usable times (raw elementary streams) frames are counted from the start instead.
  std::vector<std::int64_t> times;
  std::vector<std::int64_t> keyTimes;
  bool timed = true;
  // This is the number of packets of the chosen stream, counting one frame per packet.
  int frameCount = 0;
  // Where the decoder stands: the time (or, untimed, the index) of the last frame it gave;
  // nothing decoded yet after a seek.
  bool positioned = false;
  // The minimum value is a marker meaning that nothing has been decoded since the last seek.
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  // This is set once the demuxer has run out of packets and the decoder has been sent its flush
  // packet.
  bool draining = false;
  // The scaler's target buffer is kept between frames so it is not reallocated every time.
  std::vector<std::uint8_t> converted;
  // The palette of an 8-bit movie: containers send it with the first packet only, and a
  // decoder that starts after a seek needs it too.
  std::vector<std::uint8_t> palette;

  // Every message starts with the movie's name, and the code is returned so callers can write
  // `return s.Fail(...)`.
  int Fail(int code, const std::string& why) {
    error = name + ": " + why;
    return code;
  }
};

FfmpegReader::FfmpegReader() = default;
FfmpegReader::~FfmpegReader() = default;

bool FfmpegReader::IsOpen() const {
  // A decoder exists only while the reader is open: every failure after the decoder is made resets
  // it.
  return s_ && s_->decoder;
}
int FfmpegReader::FrameCount() const {
  return IsOpen() ? s_->frameCount : 0;
}
int FfmpegReader::Width() const {
  return IsOpen() ? s_->width : 0;
}
int FfmpegReader::Height() const {
  return IsOpen() ? s_->height : 0;
}
int FfmpegReader::FrameTimeMs() const {
  return IsOpen() ? s_->frameTimeMs : 0;
}
bool FfmpegReader::Palettised() const {
  return IsOpen() && s_->palettised;
}
const std::string& FfmpegReader::CodecName() const {
  static const std::string none;
  return s_ ? s_->codecName : none;
}
const std::string& FfmpegReader::Error() const {
  static const std::string none;
  return s_ ? s_->error : none;
}

namespace {

// The frame's own time: the decoder's best guess, else the packet's.
std::int64_t FrameTime(const AVFrame* f) {
  // Both values can be missing. DecodeTo skips such frames when the movie is timed.
  return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
}

}  // namespace

int FfmpegReader::Open(const std::string& path) {
  QuietLibrary();
  s_ = std::make_unique<State>();
  s_->name = path;
  AVFormatContext* raw = nullptr;
  // On failure the library frees the context and leaves `raw` null, so there is nothing to release
  // here.
  const int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (r < 0) return s_->Fail(kOpenFailed, "cannot be opened as a movie (" + AvText(r) + ")");
  s_->format.reset(raw);
  return OpenStreams();
}

int FfmpegReader::OpenMemory(std::vector<std::uint8_t> bytes, const std::string& name) {
  QuietLibrary();
  s_ = std::make_unique<State>();
  s_->name = name;
  if (bytes.empty()) return s_->Fail(kOpenFailed, "the video stream is empty");
  s_->memory = std::make_unique<MemorySource>();
  s_->memory->bytes = std::move(bytes);
  // Packets are read from memory through a 64 KiB buffer. A write flag of 0 and a null write
  // callback make the context read-only.
  constexpr int kBufferSize = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) return s_->Fail(kOpenFailed, "out of memory");
  AVIOContext* io = avio_alloc_context(buffer, kBufferSize, 0, s_->memory.get(),
                                       &MemorySource::Read, nullptr, &MemorySource::Seek);
  if (!io) {
    av_free(buffer);
    return s_->Fail(kOpenFailed, "out of memory");
  }
  s_->io.reset(io);
  AVFormatContext* raw = avformat_alloc_context();
  // If this allocation fails, `io` is already owned by s_->io and is freed together with the
  // State.
  if (!raw) return s_->Fail(kOpenFailed, "out of memory");
  raw->pb = io;
  // The custom IO flag keeps avformat_close_input from closing `pb`; IoFreer releases it instead.
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  const int r = avformat_open_input(&raw, nullptr, nullptr, nullptr);  // frees raw on failure
  if (r < 0)
    return s_->Fail(kOpenFailed, "holds no video stream that can be read (" + AvText(r) + ")");
  s_->format.reset(raw);
  return OpenStreams();
}

int FfmpegReader::OpenStreams() {
  State& s = *s_;
  AVFormatContext* fmt = s.format.get();
  if (avformat_find_stream_info(fmt, nullptr) < 0)
    return s.Fail(kOpenFailed, "its streams cannot be read");
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream == AVERROR_STREAM_NOT_FOUND) return s.Fail(kNoVideo, "has no video stream");
  if (stream < 0 || !codec)
    return s.Fail(kNoVideo, "its video is in a format no decoder here reads");
  // The first video stream of the file, not the library's favourite among several; cover
  // pictures are not the movie.
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(fmt->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      // The loop stops at the first video stream that is not a cover picture. That stream is taken
      // only when it differs from the library's choice and has a decoder; otherwise the library's
      // choice stands.
      if (int(i) != stream) {
        const AVCodec* first = avcodec_find_decoder(fmt->streams[i]->codecpar->codec_id);
        if (first) {
          s.stream = int(i);
          codec = first;
        }
      }
      break;
    }
  if (s.stream < 0) s.stream = stream;
  AVStream* st = fmt->streams[s.stream];
  // Other streams are discarded so that indexing and decoding read only the movie's packets.
  // Packets are still checked by stream index.
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (int(i) != s.stream) fmt->streams[i]->discard = AVDISCARD_ALL;

  const AVCodecParameters* par = st->codecpar;
  // The product is computed in 64 bits, so a header claiming 100000 x 100000 is refused instead of
  // wrapping around.
  if (par->width <= 0 || par->height <= 0 || std::int64_t(par->width) * par->height > kMaxPixels)
    return s.Fail(kNoVideo, "its video has no usable frame size");
  s.width = par->width;
  s.height = par->height;
  s.codecName = codec->name;

  s.decoder.reset(avcodec_alloc_context3(codec));
  if (!s.decoder || avcodec_parameters_to_context(s.decoder.get(), par) < 0)
    return s.Fail(kNoVideo, "its decoder cannot be set up");
  s.decoder->thread_count = 0;  // as many as the machine has
  AVCodecContext* dec = s.decoder.get();
  if (const int r = avcodec_open2(dec, codec, nullptr); r < 0) {
    s.decoder.reset();
    return s.Fail(kNoVideo, "its decoder cannot be opened (" + AvText(r) + ")");
  }
  // The palettised flag comes from the stream's parameters, which are fixed before any frame is
  // decoded.
  s.palettised = par->format == AV_PIX_FMT_PAL8;
  s.frame.reset(av_frame_alloc());
  s.packet.reset(av_packet_alloc());
  if (!s.frame || !s.packet) {
    s.decoder.reset();
    return s.Fail(kOpenFailed, "out of memory");
  }

  AVRational rate = st->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
  // The result is truncated: 25/1 gives 1 * 1000 / 25 = 40, and 30000/1001 gives 1001000 / 30000 =
  // 33. With neither rate usable it stays 0.
  if (rate.num > 0 && rate.den > 0) s.frameTimeMs = int(std::int64_t(rate.den) * 1000 / rate.num);

  // Index the packets: one frame each, with its time and whether it is a key frame.
  // Times are presentation times when every packet has one, decoding times when none has
  // (no reordering then); a mix cannot be ordered, and frames are counted instead.
  bool untimed = false;
  int packets = 0, withPts = 0;
  std::vector<std::int64_t> dts, keyDts;
  // Indexing reads every packet of the file once when it is opened. This is why Rewind must
  // follow.
  while (av_read_frame(fmt, s.packet.get()) >= 0) {
    const AVPacket* p = s.packet.get();
    if (p->stream_index == s.stream) {
      ++packets;
      std::size_t size = 0;
      const std::uint8_t* pal = av_packet_get_side_data(p, AV_PKT_DATA_PALETTE, &size);
      // Only the first palette seen is kept; DecodeTo attaches it again after seeks.
      if (pal && s.palette.empty()) s.palette.assign(pal, pal + size);
      const bool key = p->flags & AV_PKT_FLAG_KEY;
      if (p->pts != AV_NOPTS_VALUE) {
        ++withPts;
        s.times.push_back(p->pts);
        if (key) s.keyTimes.push_back(p->pts);
      }
      if (p->dts == AV_NOPTS_VALUE) {
        // A packet with neither time marks the whole stream as untimed.
        untimed = untimed || p->pts == AV_NOPTS_VALUE;
      } else {
        dts.push_back(p->dts);
        if (key) keyDts.push_back(p->dts);
      }
    }
    av_packet_unref(s.packet.get());
  }
  // When no packet has a presentation time, the decoding times take its place.
  if (withPts == 0) {
    s.times = std::move(dts);
    s.keyTimes = std::move(keyDts);
  } else if (withPts != packets) {
    untimed = true;
  }
  // Sorting presentation times puts them in display order, so times[n] is the time of frame n.
  std::sort(s.times.begin(), s.times.end());
  std::sort(s.keyTimes.begin(), s.keyTimes.end());
  // Frames are counted instead of timed when the stream is untimed, has no key frame, or has two
  // frames with the same time. For example, times {0, 0, 40} cannot tell frame 0 from frame 1.
  if (untimed || s.keyTimes.empty() ||
      std::adjacent_find(s.times.begin(), s.times.end()) != s.times.end()) {
    s.timed = false;
    s.times.clear();
    s.keyTimes.clear();
  }
  s.frameCount = packets;
  if (packets == 0) {
    s.decoder.reset();
    return s.Fail(kNoVideo, "its video stream holds no frames");
  }
  s.positioned = false;
  // Rewind's result is not checked here, so Open reports success even when that seek fails.
  Rewind();
  return kOk;
}

bool FfmpegReader::Rewind(bool byBytes) {
  State& s = *s_;
  AVFormatContext* fmt = s.format.get();
  int r = -1;
  // The first attempt is a time seek to the first key frame. After it come a byte seek to 0, and
  // then a raw seek of the IO to 0 that also flushes the demuxer's buffers.
  if (s.timed && !byBytes)
    r = av_seek_frame(fmt, s.stream, s.keyTimes.front(), AVSEEK_FLAG_BACKWARD);
  if (r < 0) r = av_seek_frame(fmt, s.stream, 0, AVSEEK_FLAG_BYTE);
  if (r < 0 && fmt->pb) {
    r = avio_seek(fmt->pb, 0, SEEK_SET) < 0 ? -1 : 0;
    avformat_flush(fmt);
  }
  // Whichever seek worked, the decoder's buffered frames belong to the old position and are
  // dropped.
  avcodec_flush_buffers(s.decoder.get());
  s.positioned = true;
  s.last = std::numeric_limits<std::int64_t>::min();
  s.draining = false;
  return r >= 0;
}

bool FfmpegReader::SeekTo(std::int64_t time) {
  State& s = *s_;
  const int r = av_seek_frame(s.format.get(), s.stream, time, AVSEEK_FLAG_BACKWARD);
  // A failed seek falls back to starting again from the beginning.
  if (r < 0) return Rewind();
  avcodec_flush_buffers(s.decoder.get());
  s.positioned = true;
  s.last = std::numeric_limits<std::int64_t>::min();
  s.draining = false;
  return true;
}

// Decodes forward until the frame whose time (or, untimed, index) is `target`: 1 when
// s.frame holds it, 0 when a later frame came first, -1 at the end of the stream.
int FfmpegReader::DecodeTo(std::int64_t target) {
  State& s = *s_;
  AVCodecContext* dec = s.decoder.get();
  int damaged = 0;
  for (;;) {
    const int r = avcodec_receive_frame(dec, s.frame.get());
    if (r == 0) {
      // Untimed frames are numbered in the order they come: the first after a seek becomes 0, then
      // 1, 2 and so on. For target 2, the third frame returns 1.
      const std::int64_t t = s.timed ? FrameTime(s.frame.get()) : s.last + 1;
      if (s.timed && t == AV_NOPTS_VALUE) {
        av_frame_unref(s.frame.get());
        continue;
      }
      const bool first = s.last == std::numeric_limits<std::int64_t>::min();
      s.last = s.timed || !first ? t : 0;
      if (s.last == target) return 1;
      av_frame_unref(s.frame.get());
      // The frame just passed lies beyond the target, so the target was skipped and is not coming.
      if (s.last > target) return 0;
      continue;
    }
    if (r == AVERROR_EOF) return -1;
    // EAGAIN only means the decoder needs more input. Any other error counts as a damaged frame,
    // and after 64 of them the search gives up.
    if (r != AVERROR(EAGAIN)) {
      // A damaged frame: the decoder carries on with the next packets.
      if (++damaged > 64) return -1;
    }
    // Once flushing has started, a decoder with no more frames means the stream has ended.
    if (s.draining) return -1;
    const int rr = av_read_frame(s.format.get(), s.packet.get());
    if (rr < 0) {
      s.draining = true;
      // When reading fails, it is treated as the end of the data: the decoder gets a null packet
      // so it gives up the frames it still holds.
      avcodec_send_packet(dec, nullptr);
      continue;
    }
    if (s.packet->stream_index == s.stream) {
      // Only the first packet carries the palette. Attaching it to later packets that lack it
      // gives a decoder restarted by a seek its colours.
      if (!s.palette.empty() &&
          !av_packet_get_side_data(s.packet.get(), AV_PKT_DATA_PALETTE, nullptr)) {
        if (std::uint8_t* to =
                av_packet_new_side_data(s.packet.get(), AV_PKT_DATA_PALETTE, s.palette.size()))
          std::memcpy(to, s.palette.data(), s.palette.size());
      }
      // Packets the decoder refuses count toward the same limit of 64.
      if (avcodec_send_packet(dec, s.packet.get()) < 0) ++damaged;
      if (damaged > 64) {
        av_packet_unref(s.packet.get());
        return -1;
      }
    }
    av_packet_unref(s.packet.get());
  }
}

int FfmpegReader::ReadFrame(int n, std::uint8_t* out, PixelOrder order) {
  if (!IsOpen()) return kOpenFailed;
  State& s = *s_;
  if (n < 0 || n >= s.frameCount) return s.Fail(kBadFrame, "has no frame " + std::to_string(n));
  int got = -1;
  if (s.timed) {
    const std::int64_t target = s.times[std::size_t(n)];
    auto key = std::upper_bound(s.keyTimes.begin(), s.keyTimes.end(), target);
    // This finds the last key frame at or before the target, or the first key frame if none comes
    // before it. For key times {0, 100, 200} and target 150, upper_bound points at 200, so keyTime
    // is 100.
    const std::int64_t keyTime = key == s.keyTimes.begin() ? s.keyTimes.front() : *(key - 1);
    // Going on is cheaper than seeking while the decoder stands in the target's group.
    const bool onTheWay = s.positioned && s.last < target && s.last >= keyTime;
    if (!onTheWay) SeekTo(keyTime);
    got = DecodeTo(target);
    // A result of 0 means the search passed the target. A failure right after a seek means that
    // seek could not be trusted. Both cases start again from the beginning.
    if (got == 0 || (got < 0 && !onTheWay)) {
      // The seek landed after the frame (a container with a coarse index): from the start.
      Rewind();
      got = DecodeTo(target);
      // A program stream's seek to the first key frame's time can succeed and still land
      // a group of pictures later; the first byte is the start for certain.
      if (got == 0) {
        Rewind(true);
        got = DecodeTo(target);
      }
    } else if (got < 0) {
      SeekTo(keyTime);
      got = DecodeTo(target);
    }
  } else {
    // Untimed frames can only be reached by counting forward. Asking again for frame n or an
    // earlier one therefore means starting from the first frame.
    if (!s.positioned || n <= s.last) Rewind();
    got = DecodeTo(n);
  }
  if (got != 1) {
    // The decoder's position is no longer known, so the next read must seek.
    s.positioned = false;
    return s.Fail(kDecodeFailed, "frame " + std::to_string(n) + " cannot be decoded");
  }
  const AVFrame* f = s.frame.get();
  if (f->width <= 0 || f->height <= 0) return s.Fail(kDecodeFailed, "a frame has no size");
  const AVPixelFormat want = order == PixelOrder::kRgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGR24;
  // Ownership passes to the call, which reuses the context when its settings match or frees it and
  // returns a new one. A frame whose size differs from the stream's is scaled to the stream's
  // size.
  s.scaler.reset(sws_getCachedContext(s.scaler.release(), f->width, f->height,
                                      AVPixelFormat(f->format), s.width, s.height, want,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!s.scaler) {
    av_frame_unref(s.frame.get());
    return s.Fail(kDecodeFailed, "its pixel format cannot be converted");
  }
  const std::size_t size = std::size_t(s.width) * std::size_t(s.height) * 3;
  // The converter may store a few bytes past the last row in its vector paths, so it
  // writes into a padded buffer of our own.
  s.converted.resize(size + 64);
  std::uint8_t* dst[4] = {s.converted.data(), nullptr, nullptr, nullptr};
  // Rows are packed tightly at width x 3 bytes, which matches the layout the callers expect.
  const int dstStride[4] = {s.width * 3, 0, 0, 0};
  const int rows = sws_scale(s.scaler.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
  av_frame_unref(s.frame.get());
  // A short conversion fails the read rather than handing out a partly filled frame.
  if (rows != s.height)
    return s.Fail(kDecodeFailed, "frame " + std::to_string(n) + " cannot be converted");
  std::memcpy(out, s.converted.data(), size);
  return kOk;
}

// ---------------------------------------------------------------- writing

namespace {

struct OutputCloser {
  void operator()(AVFormatContext* f) const {
    // The file is closed only for containers that own a file. The context is freed in both cases.
    if (f->pb && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};

struct CodecTraits {
  MovieCodecChoice::Codec codec;
  AVCodecID id;
};
constexpr CodecTraits kCodecIds[] = {
    {MovieCodecChoice::kMjpeg, AV_CODEC_ID_MJPEG},
    {MovieCodecChoice::kMpeg4, AV_CODEC_ID_MPEG4},
    {MovieCodecChoice::kFfv1, AV_CODEC_ID_FFV1},
};

AVCodecID IdOf(MovieCodecChoice::Codec codec) {
  for (const auto& c : kCodecIds)
    if (c.codec == codec) return c.id;
  // An unknown choice maps to no codec, so the encoder lookup fails and the codec is reported as
  // unavailable.
  return AV_CODEC_ID_NONE;
}

// The encoder's first pixel format among those we prefer, in order.
AVPixelFormat PickFormat(const AVCodec* codec, std::initializer_list<AVPixelFormat> wanted) {
  // When the encoder lists no formats, the first preference is used. Otherwise the preference
  // order wins over the encoder's order, and if no preference matches, the encoder's first format
  // is used.
  if (!codec->pix_fmts) return *wanted.begin();
  for (AVPixelFormat w : wanted)
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
      if (*p == w) return w;
  return codec->pix_fmts[0];
}

}  // namespace

bool CodecAvailable(MovieCodecChoice::Codec codec) {
  return avcodec_find_encoder(IdOf(codec)) != nullptr;
}

class FfmpegWriter final : public MovieWriterBackend {
 public:
  static constexpr int kOk = MovieWriter::kOk;
  static constexpr int kCreateFailed = MovieWriter::kCreateFailed;
  static constexpr int kCodecFailed = MovieWriter::kCodecFailed;
  static constexpr int kWrongSize = MovieWriter::kWrongSize;
  static constexpr int kWriteFailed = MovieWriter::kWriteFailed;

  FfmpegWriter();
  ~FfmpegWriter() override;  // an unfinished file is removed
  int Open(const std::string& path, int width, int height, int fps,
           const MovieCodecChoice& choice) override;
  int AddFrame(const std::uint8_t* pixels, PixelOrder order) override;
  int Close() override;
  void Cancel() override;
  int FramesWritten() const override;
  const std::string& Error() const override;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

struct FfmpegWriter::State {
  std::string path;
  std::string error;
  std::unique_ptr<AVFormatContext, OutputCloser> output;
  std::unique_ptr<AVCodecContext, CodecCloser> encoder;
  std::unique_ptr<AVFrame, FrameFreer> frame;
  std::unique_ptr<AVPacket, PacketFreer> packet;
  std::unique_ptr<SwsContext, ScalerFreer> scaler;
  // The stream belongs to the output context and goes away with it.
  AVStream* stream = nullptr;
  int width = 0, height = 0;  // of the frames handed in
  int codedWidth = 0, codedHeight = 0;
  int written = 0;
  // This is the byte order the current scaler was built for; a frame in the other order makes
  // AddFrame rebuild the scaler.
  PixelOrder scalerOrder = PixelOrder::kRgb;
  // This is true from the creation of the file until Close or Discard, and the destructor and
  // Cancel decide by it.
  bool open = false;

  int Fail(int code, const std::string& why) {
    error = path + ": " + why;
    return code;
  }
  // Hands every packet the encoder has ready to the file.
  int Drain() {
    for (;;) {
      const int r = avcodec_receive_packet(encoder.get(), packet.get());
      // EAGAIN and end-of-file both just mean that no packet is ready, so they are not errors.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      // Timestamps are counted in frames at 1/fps and must be put into the stream's time base,
      // which the muxer may set differently.
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int w = av_interleaved_write_frame(output.get(), packet.get());
      av_packet_unref(packet.get());
      if (w < 0) return w;
    }
  }
  void Discard() {
    const bool existed = output != nullptr;
    scaler.reset();
    encoder.reset();
    // The file is closed by resetting `output` before it is removed. Nothing is removed when no
    // output context was ever made.
    output.reset();
    open = false;
    if (existed) std::remove(path.c_str());
  }
};

FfmpegWriter::FfmpegWriter() = default;
FfmpegWriter::~FfmpegWriter() {
  if (s_ && s_->open) s_->Discard();
}

int FfmpegWriter::FramesWritten() const {
  return s_ ? s_->written : 0;
}
const std::string& FfmpegWriter::Error() const {
  static const std::string none;
  return s_ ? s_->error : none;
}

int FfmpegWriter::Open(const std::string& path, int width, int height, int fps,
                       const MovieCodecChoice& choice) {
  QuietLibrary();
  // Opening again throws away a file that was started earlier and never finished.
  if (s_ && s_->open) s_->Discard();
  s_ = std::make_unique<State>();
  State& s = *s_;
  s.path = path;
  // The smallest frame allowed is 4 x 2, so the coded size below cannot be zero.
  if (width < 4 || height < 2 || fps <= 0 || std::int64_t(width) * height > kMaxPixels)
    return s.Fail(kCreateFailed, "a movie cannot have this frame size or rate");
  s.width = width;
  s.height = height;
  // Coded frames are a multiple of 4 pixels wide, an even number of rows high: what the
  // chroma subsampling of the lossy codecs needs.
  s.codedWidth = width & ~3;
  s.codedHeight = height & ~1;

  const AVCodec* codec = avcodec_find_encoder(IdOf(choice.codec));
  if (!codec) return s.Fail(kCodecFailed, "this library has no encoder for the chosen codec");
  AVFormatContext* raw = nullptr;
  // The container is guessed from the file name, and AVI is used when the name gives nothing.
  avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str());
  if (!raw) avformat_alloc_output_context2(&raw, nullptr, "avi", path.c_str());
  if (!raw) return s.Fail(kCreateFailed, "no container can be made for this file");
  s.output.reset(raw);
  // Only a definite yes, a result of 1, is accepted; an uncertain answer counts as no.
  if (avformat_query_codec(raw->oformat, codec->id, FF_COMPLIANCE_NORMAL) != 1)
    return s.Fail(kCodecFailed, std::string("the container cannot hold ") + codec->name);

  s.encoder.reset(avcodec_alloc_context3(codec));
  AVCodecContext* enc = s.encoder.get();
  if (!enc) return s.Fail(kCodecFailed, "out of memory");
  enc->width = s.codedWidth;
  enc->height = s.codedHeight;
  // With a time base of 1/fps, a frame's pts is simply its index.
  enc->time_base = AVRational{1, fps};
  enc->framerate = AVRational{fps, 1};
  // The default key-frame interval equals fps, which gives one key frame a second.
  enc->gop_size = choice.keyFrameEvery > 0 ? choice.keyFrameEvery : fps;
  const int quality = std::clamp(choice.quality, 0, 10000);
  switch (choice.codec) {
    case MovieCodecChoice::kMjpeg:
      enc->pix_fmt = PickFormat(codec, {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P});
      // Quality 10000 is the finest quantiser (2), 0 the coarsest (31).
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      // Quality 5000 gives 5000 * 29 / 10000 = 14, so the quantiser is 31 - 14 = 17. Quality 10000
      // gives 2, and 0 gives 31.
      enc->global_quality = FF_QP2LAMBDA * (31 - quality * 29 / 10000);
      break;
    case MovieCodecChoice::kMpeg4:
      enc->pix_fmt = PickFormat(codec, {AV_PIX_FMT_YUV420P});
      // Bytes are converted to bits with a floor of 1000 bytes: the default 153600 gives 1228800
      // bits a second.
      enc->bit_rate = std::int64_t(std::max(choice.bytesPerSecond, 1000)) * 8;
      break;
    case MovieCodecChoice::kFfv1:
      enc->pix_fmt = PickFormat(codec, {AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV444P});
      break;
  }
  // The container wants codec headers at the start of the file, so this flag must be set before
  // the encoder is opened.
  if (raw->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int r = avcodec_open2(enc, codec, nullptr); r < 0)
    return s.Fail(kCodecFailed, "the encoder refuses these settings (" + AvText(r) + ")");

  s.stream = avformat_new_stream(raw, nullptr);
  // The parameters are copied only after the encoder is open, so they include what the encoder
  // produced while opening.
  if (!s.stream || avcodec_parameters_from_context(s.stream->codecpar, enc) < 0)
    return s.Fail(kCodecFailed, "no stream can be added");
  s.stream->time_base = enc->time_base;
  s.stream->avg_frame_rate = enc->framerate;

  // The file is created only at this point, and `open` is still false. Earlier failures therefore
  // leave nothing on disk, and Discard is not called for them.
  if (const int r = avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE); r < 0)
    return s.Fail(kCreateFailed, "cannot be created (" + AvText(r) + ")");
  // From here on, any failure or an unfinished close removes the file.
  s.open = true;
  if (const int r = avformat_write_header(raw, nullptr); r < 0) {
    s.Discard();
    return s.Fail(kCreateFailed, "the file header cannot be written (" + AvText(r) + ")");
  }
  s.frame.reset(av_frame_alloc());
  s.packet.reset(av_packet_alloc());
  if (!s.frame || !s.packet) {
    s.Discard();
    return s.Fail(kCreateFailed, "out of memory");
  }
  // One frame buffer in the encoder's format is allocated once here and reused for every frame.
  s.frame->format = enc->pix_fmt;
  s.frame->width = enc->width;
  s.frame->height = enc->height;
  if (av_frame_get_buffer(s.frame.get(), 0) < 0) {
    s.Discard();
    return s.Fail(kCreateFailed, "out of memory");
  }
  return kOk;
}

int FfmpegWriter::AddFrame(const std::uint8_t* pixels, PixelOrder order) {
  if (!s_ || !s_->open) return kCreateFailed;
  State& s = *s_;
  if (!pixels) return s.Fail(kWrongSize, "no pixels");
  AVCodecContext* enc = s.encoder.get();
  const AVPixelFormat from = order == PixelOrder::kRgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGR24;
  // A scaler is made on first use and rebuilt whenever the byte order changes. It changes only the
  // pixel format, never the size.
  if (!s.scaler || s.scalerOrder != order) {
    s.scaler.reset(sws_getContext(s.codedWidth, s.codedHeight, from, enc->width, enc->height,
                                  enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
    s.scalerOrder = order;
    if (!s.scaler) return s.Fail(kWriteFailed, "the frame cannot be converted");
  }
  // The encoder may still hold a reference to the previous frame's buffers, so the frame is made
  // writable before it is overwritten.
  if (av_frame_make_writable(s.frame.get()) < 0) return s.Fail(kWriteFailed, "out of memory");
  // The rows are those handed in; columns beyond the coded width are left out.
  const std::uint8_t* src[4] = {pixels, nullptr, nullptr, nullptr};
  const int srcStride[4] = {s.width * 3, 0, 0, 0};
  // The stride keeps the full input width while only the coded width and height are converted. For
  // 641 x 481 that means a stride of 1923 bytes and 480 rows of 640 pixels.
  sws_scale(s.scaler.get(), src, srcStride, 0, s.codedHeight, s.frame->data, s.frame->linesize);
  s.frame->pts = s.written;
  if (const int r = avcodec_send_frame(enc, s.frame.get()); r < 0)
    return s.Fail(kWriteFailed, "the frame cannot be encoded (" + AvText(r) + ")");
  if (const int r = s.Drain(); r < 0)
    return s.Fail(kWriteFailed, "the frame cannot be written (" + AvText(r) + ")");
  // The count goes up only after the frame has been encoded and written, so a failed frame leaves
  // pts unchanged.
  ++s.written;
  return kOk;
}

int FfmpegWriter::Close() {
  if (!s_ || !s_->open) return kOk;
  State& s = *s_;
  // A null frame puts the encoder into flushing. Drain then collects the packets it still holds,
  // and the trailer is written last.
  int r = avcodec_send_frame(s.encoder.get(), nullptr);
  if (r >= 0) r = s.Drain();
  if (r >= 0) r = av_write_trailer(s.output.get());
  if (r < 0) {
    s.Discard();
    return s.Fail(kWriteFailed, "the movie cannot be finished (" + AvText(r) + ")");
  }
  s.scaler.reset();
  s.encoder.reset();
  // The file is closed last, after the encoder has been released.
  s.output.reset();  // closes the file
  s.open = false;
  return kOk;
}

void FfmpegWriter::Cancel() {
  if (s_ && s_->open) s_->Discard();
}

namespace {

MovieReaderBackend* NewReader() {
  // Ownership passes to the caller, whose unique_ptr deletes it through the virtual destructor.
  return new FfmpegReader;
}
MovieWriterBackend* NewWriter() {
  return new FfmpegWriter;
}

// The table is a constant with a fixed address, so the pointer handed out stays valid while the
// module is loaded.
constexpr MovieModuleApi kApi = {kMovieModuleVersion, NewReader, NewWriter, CodecAvailable};

}  // namespace

}  // namespace lumora

// C linkage and default visibility let the program find this function by its plain name,
// kMovieModuleEntry.
extern "C" __attribute__((visibility("default"))) const lumora::MovieModuleApi*
LumoraMovieModule() {
  return &lumora::kApi;
}
