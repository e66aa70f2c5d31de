// Chunked, byte-order-aware byte streams. Every encoded data set, file and
// network message goes through one of these: the input side queues chunks
// obtained by the subclass's raw read, the output side queues chunks until a
// flush hands them to the subclass's raw write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <vector>

namespace lumora {

inline constexpr int kLittleEndian = 1;
inline constexpr int kBigEndian = 2;

// One chunk of a queue: either bytes it owns or a view of bytes owned elsewhere.
struct DataBuffer {
  std::vector<std::uint8_t> owned;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;  // bytes in the chunk (output: bytes filled)
  std::size_t pos = 0;   // read position (input)
  std::size_t Left() const { return size - pos; }
};

class Buffer {
 public:
  static constexpr std::size_t kReadChunk = 8192;
  static constexpr std::size_t kWriteChunk = 32000;

  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  virtual ~Buffer() = default;

  // 0, or 2 when the stream ends before n bytes were available.
  int ReadBytes(void* destination, std::size_t n);
  int ReadU16(std::uint16_t& v);
  int ReadU32(std::uint32_t& v);
  int ReadByte(std::uint8_t& v);
  // Reads n bytes into a vector without first zero-filling it.
  int ReadInto(std::vector<std::uint8_t>& out, std::size_t n);

  void WriteBytes(const void* source, std::size_t n);
  void WriteU16(std::uint16_t v);
  void WriteU32(std::uint32_t v);
  void WriteByte(std::uint8_t v);

  // Raw-writes every pending chunk in order and empties the queue; the first
  // raw-write error is returned and the rest is dropped.
  int Flush();
  // Raw-writes every pending chunk and keeps them (a second destination).
  int FlushCopy();
  // Raw-writes exactly the first n pending bytes; 17 when fewer are pending.
  int FlushPart(std::size_t n);

  // Raw-reads until n more bytes are queued; 2 when the stream ends first.
  int Preload(std::size_t n);
  // True when at least n bytes are (or could be made) readable. Queues only
  // bytes that really arrive, so a hostile length never causes a big allocation.
  bool Ensure(std::size_t n);
  int Skip(std::size_t n);
  // Copies up to n queued bytes starting `offset` bytes ahead of the read position, without
  // consuming them and without reading more from the source; returns how many were copied.
  std::size_t Peek(std::size_t offset, void* destination, std::size_t n) const;
  std::size_t Available() const { return available_; }
  std::size_t Pending() const { return pending_; }

  void SetInputOrder(int order) { inputOrder_ = order; }
  void SetOutputOrder(int order) { outputOrder_ = order; }
  int InputOrder() const { return inputOrder_; }
  int OutputOrder() const { return outputOrder_; }

  // Adds bytes to the input queue as if a raw read had delivered them.
  void QueueInput(std::vector<std::uint8_t> bytes);
  void QueueInputView(const std::uint8_t* bytes, std::size_t n);
  // Drops everything queued for output.
  void DiscardOutput();
  // The pending output bytes, joined (the queue is kept).
  std::vector<std::uint8_t> PendingBytes() const;

 protected:
  // > 0: bytes read; 0: nothing has arrived yet; -1: nothing more will come.
  virtual long RawRead(std::uint8_t* destination, std::size_t max) = 0;
  virtual int RawWrite(const std::uint8_t* source, std::size_t n) = 0;

 private:
  bool Fill(std::size_t want);

  std::deque<DataBuffer> in_;
  std::deque<DataBuffer> out_;
  std::size_t available_ = 0;
  std::size_t pending_ = 0;
  int inputOrder_ = kLittleEndian;
  int outputOrder_ = kLittleEndian;
  bool ended_ = false;
};

// Reads from and writes to another buffer.
class CollectBuffer : public Buffer {
 public:
  explicit CollectBuffer(Buffer* source = nullptr) : source_(source) {}
  void SetSource(Buffer* source) { source_ = source; }

 protected:
  long RawRead(std::uint8_t* destination, std::size_t max) override;
  int RawWrite(const std::uint8_t* source, std::size_t n) override;
  Buffer* source_;
};

// Bound to an open C stream (not owned).
class FileBuffer : public CollectBuffer {
 public:
  explicit FileBuffer(std::FILE* file) : file_(file) {}
  void SetFile(std::FILE* file) { file_ = file; }

 protected:
  long RawRead(std::uint8_t* destination, std::size_t max) override;
  int RawWrite(const std::uint8_t* source, std::size_t n) override;

 private:
  std::FILE* file_;
};

// An input buffer over a memory block, queued whole at construction.
class MemoryBuffer : public Buffer {
 public:
  // Takes the bytes.
  explicit MemoryBuffer(std::vector<std::uint8_t> block, int inputOrder = kLittleEndian);
  // Views bytes owned by the caller, who keeps them alive.
  MemoryBuffer(const std::uint8_t* block, std::size_t length, int inputOrder = kLittleEndian);

 protected:
  long RawRead(std::uint8_t*, std::size_t) override { return -1; }
  int RawWrite(const std::uint8_t* source, std::size_t n) override;

 private:
  std::uint8_t* writable_ = nullptr;
  std::size_t length_ = 0;
  std::size_t writePos_ = 0;
};

}  // namespace lumora
