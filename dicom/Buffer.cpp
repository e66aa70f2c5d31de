/*
 * Keeps two chunked byte queues behind one interface. On the input side, Fill pulls chunks through
 * the subclass's RawRead into in_, available_ counts the unread bytes, and every reader takes
 * bytes from the front chunk, popping each chunk once it is used up. On the output side,
 * WriteBytes appends to chunks in out_, pending_ counts the unwritten bytes, and Flush, FlushCopy
 * or FlushPart hand those chunks to RawWrite. CollectBuffer chains to another Buffer, FileBuffer
 * reads and writes a C stream, and MemoryBuffer queues a whole block when it is built. The input
 * and output byte orders decide how U16 and U32 values are packed.
 */
#include "dicom/Buffer.h"

#include <algorithm>
#include <cstring>

#include "dicom/ResultCodes.h"

namespace lumora {

// ---- input ----

bool Buffer::Fill(std::size_t want) {
  // Raw-reads until `want` bytes are queued; a raw read delivers at most
  // kReadChunk bytes per call and 0 means "try again".
  while (available_ < want) {
    // Only a negative raw read sets ended_, and nothing here clears it, so from then on every Fill
    // fails without calling RawRead again.
    if (ended_) return false;
    // Each raw read asks for at most one chunk. With 0 bytes queued and want 20000, the reads ask
    // for 8192, then 8192, then 3616.
    std::size_t missing = std::min(want - available_, kReadChunk);
    DataBuffer chunk;
    chunk.owned.resize(missing);
    long got = RawRead(chunk.owned.data(), missing);
    if (got < 0) {
      ended_ = true;
      return false;
    }
    // Zero means nothing has arrived yet, so the loop calls RawRead again.
    if (got == 0) continue;
    // The chunk is shrunk to the count that really arrived. data is set afterwards and stays valid
    // when the vector is moved into the deque, because moving a vector keeps its heap storage.
    chunk.owned.resize(static_cast<std::size_t>(got));
    chunk.data = chunk.owned.data();
    chunk.size = chunk.owned.size();
    available_ += chunk.size;
    in_.push_back(std::move(chunk));
  }
  return true;
}

bool Buffer::Ensure(std::size_t n) {
  // The short-circuit skips any raw read when enough bytes are already queued.
  return available_ >= n || Fill(n);
}

int Buffer::Preload(std::size_t n) {
  // Fill takes a total, so n is added to what is queued: with 100 bytes available, Preload(50)
  // fills to 150.
  return Fill(available_ + n) ? rc::kOk : rc::kStreamEnded;
}

void Buffer::QueueInput(std::vector<std::uint8_t> bytes) {
  // Ignoring empty input means no zero-length chunk is ever queued.
  if (bytes.empty()) return;
  DataBuffer chunk;
  chunk.owned = std::move(bytes);
  chunk.data = chunk.owned.data();
  chunk.size = chunk.owned.size();
  available_ += chunk.size;
  in_.push_back(std::move(chunk));
}

void Buffer::QueueInputView(const std::uint8_t* bytes, std::size_t n) {
  if (!n) return;
  DataBuffer chunk;
  // Only a view is stored, so the caller must keep the bytes alive until they are consumed.
  chunk.data = bytes;
  chunk.size = n;
  available_ += n;
  in_.push_back(std::move(chunk));
}

int Buffer::ReadBytes(void* destination, std::size_t n) {
  // Once this passes, available_ is at least n, so the loop below always finds a front chunk.
  if (available_ < n && !Fill(n)) return rc::kStreamEnded;
  auto* out = static_cast<std::uint8_t*>(destination);
  while (n) {
    DataBuffer& c = in_.front();
    std::size_t take = std::min(n, c.Left());
    // A null destination just consumes the bytes, which is how Skip discards them.
    if (out) {
      std::memcpy(out, c.data + c.pos, take);
      out += take;
    }
    c.pos += take;
    n -= take;
    available_ -= take;
    if (c.Left() == 0) in_.pop_front();
  }
  return rc::kOk;
}

int Buffer::ReadInto(std::vector<std::uint8_t>& out, std::size_t n) {
  if (available_ < n && !Fill(n)) return rc::kStreamEnded;
  out.resize(n);
  return ReadBytes(out.data(), n);
}

int Buffer::Skip(std::size_t n) {
  // Read and drop in steps, so that a large skip never queues more than a chunk.
  while (n) {
    if (available_ == 0 && !Fill(1)) return rc::kStreamEnded;
    std::size_t step = std::min(n, available_);
    ReadBytes(nullptr, step);
    n -= step;
  }
  return rc::kOk;
}

// Walks the chunks without consuming any. With chunks holding 3 and 5 bytes, offset 4 and n 2, it
// passes the first chunk (offset becomes 1) and copies 2 bytes from the second, starting one byte
// past its pos.
std::size_t Buffer::Peek(std::size_t offset, void* destination, std::size_t n) const {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::size_t copied = 0;
  for (const DataBuffer& c : in_) {
    if (copied == n) break;
    std::size_t left = c.Left();
    if (offset >= left) {
      offset -= left;
      continue;
    }
    const std::size_t take = std::min(n - copied, left - offset);
    std::memcpy(out + copied, c.data + c.pos + offset, take);
    copied += take;
    offset = 0;
  }
  return copied;
}

int Buffer::ReadByte(std::uint8_t& v) {
  return ReadBytes(&v, 1);
}

int Buffer::ReadU16(std::uint16_t& v) {
  std::uint8_t b[2];
  // The fast path applies when the front chunk holds both bytes; otherwise ReadBytes assembles
  // them across a chunk boundary.
  if (!in_.empty() && in_.front().Left() >= 2) {
    DataBuffer& c = in_.front();
    std::memcpy(b, c.data + c.pos, 2);
    c.pos += 2;
    available_ -= 2;
    if (c.Left() == 0) in_.pop_front();
  } else if (int r = ReadBytes(b, 2)) {
    return r;
  }
  // The bytes 0x34 0x12 read as 0x1234 in little endian and as 0x3412 in big endian.
  v = inputOrder_ == kLittleEndian ? std::uint16_t(b[0] | (b[1] << 8))
                                   : std::uint16_t(b[1] | (b[0] << 8));
  return rc::kOk;
}

int Buffer::ReadU32(std::uint32_t& v) {
  std::uint8_t b[4];
  if (!in_.empty() && in_.front().Left() >= 4) {
    DataBuffer& c = in_.front();
    std::memcpy(b, c.data + c.pos, 4);
    c.pos += 4;
    available_ -= 4;
    if (c.Left() == 0) in_.pop_front();
  } else if (int r = ReadBytes(b, 4)) {
    return r;
  }
  if (inputOrder_ == kLittleEndian)
    v = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
        (std::uint32_t(b[3]) << 24);
  else
    v = std::uint32_t(b[3]) | (std::uint32_t(b[2]) << 8) | (std::uint32_t(b[1]) << 16) |
        (std::uint32_t(b[0]) << 24);
  return rc::kOk;
}

// ---- output ----

void Buffer::WriteBytes(const void* source, std::size_t n) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  // pending_ always equals the sum of size minus pos over every chunk in out_.
  pending_ += n;
  while (n) {
    // A chunk is full once size reaches the capacity of owned, so a new chunk is started.
    if (out_.empty() || out_.back().size == out_.back().owned.size()) {
      DataBuffer chunk;
      // Capacity is at least kWriteChunk, and large writes get a chunk sized to fit, up to 4194304
      // bytes. A 10-byte write gets 32000 bytes, a 100000-byte write gets 100000, and 10 MB is
      // spread over several chunks of 4194304.
      chunk.owned.resize(std::max(kWriteChunk, std::min<std::size_t>(n, 1u << 22)));
      chunk.data = chunk.owned.data();
      out_.push_back(std::move(chunk));
    }
    DataBuffer& c = out_.back();
    std::size_t take = std::min(n, c.owned.size() - c.size);
    std::memcpy(c.owned.data() + c.size, in, take);
    c.size += take;
    in += take;
    n -= take;
  }
}

void Buffer::WriteByte(std::uint8_t v) {
  WriteBytes(&v, 1);
}

void Buffer::WriteU16(std::uint16_t v) {
  std::uint8_t b[2];
  if (outputOrder_ == kLittleEndian) {
    b[0] = std::uint8_t(v);
    b[1] = std::uint8_t(v >> 8);
  } else {
    b[1] = std::uint8_t(v);
    b[0] = std::uint8_t(v >> 8);
  }
  WriteBytes(b, 2);
}

void Buffer::WriteU32(std::uint32_t v) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) {
    std::uint8_t byte = std::uint8_t(v >> (8 * i));
    // Byte i holds bits 8i and up. For 0x11223344, little endian gives 44 33 22 11 and big endian
    // gives 11 22 33 44.
    b[outputOrder_ == kLittleEndian ? i : 3 - i] = byte;
  }
  WriteBytes(b, 4);
}

int Buffer::Flush() {
  int result = rc::kOk;
  for (DataBuffer& c : out_) {
    // After the first error, no further chunks are written, yet they are still cleared below.
    if (result == rc::kOk && c.size > c.pos)
      result = RawWrite(c.owned.data() + c.pos, c.size - c.pos);
  }
  out_.clear();
  pending_ = 0;
  return result;
}

// out_ and pending_ are left as they were, so a later Flush writes the same bytes again.
int Buffer::FlushCopy() {
  for (DataBuffer& c : out_)
    if (c.size > c.pos)
      if (int r = RawWrite(c.owned.data() + c.pos, c.size - c.pos)) return r;
  return rc::kOk;
}

int Buffer::FlushPart(std::size_t n) {
  // When fewer than n bytes are pending, everything is flushed and kFlushPartShort is returned,
  // unless the flush itself failed.
  if (pending_ < n) {
    int r = Flush();
    return r ? r : rc::kFlushPartShort;
  }
  while (n) {
    if (out_.empty()) return rc::kFlushPartShort;
    DataBuffer& c = out_.front();
    std::size_t left = c.size - c.pos;
    std::size_t take = std::min(n, left);
    // Chunks of 32000 and 5000 bytes with n 33000 write 32000, then 1000 of the second chunk,
    // whose pos becomes 1000 so the next call resumes there.
    if (int r = RawWrite(c.owned.data() + c.pos, take)) return r;
    c.pos += take;
    n -= take;
    pending_ -= take;
    if (c.pos == c.size) out_.pop_front();
  }
  return rc::kOk;
}

void Buffer::DiscardOutput() {
  out_.clear();
  pending_ = 0;
}

std::vector<std::uint8_t> Buffer::PendingBytes() const {
  std::vector<std::uint8_t> all;
  all.reserve(pending_);
  // Only bytes from pos to size are joined, so bytes already written by FlushPart are left out.
  for (const DataBuffer& c : out_)
    all.insert(all.end(), c.owned.begin() + static_cast<std::ptrdiff_t>(c.pos),
               c.owned.begin() + static_cast<std::ptrdiff_t>(c.size));
  return all;
}

// ---- subclasses ----

long CollectBuffer::RawRead(std::uint8_t* destination, std::size_t max) {
  if (!source_) return -1;
  // Ensure may raw-read from the source, but only what the source then has queued is taken, even
  // when max is larger.
  if (source_->Available() == 0 && !source_->Ensure(1)) return -1;
  std::size_t n = std::min(max, source_->Available());
  if (source_->ReadBytes(destination, n)) return -1;
  return static_cast<long>(n);
}

int CollectBuffer::RawWrite(const std::uint8_t* source, std::size_t n) {
  if (!source_) return rc::kWriteShort;
  // Each raw write goes into the source and is flushed at once; the source's flush result is
  // returned.
  source_->WriteBytes(source, n);
  return source_->Flush();
}

long FileBuffer::RawRead(std::uint8_t* destination, std::size_t max) {
  if (!file_ || std::feof(file_)) return -1;
  std::size_t got = std::fread(destination, 1, max, file_);
  // A read that gets nothing counts as the end of the stream, so a file never reports the "try
  // again" value 0.
  if (got == 0) return -1;
  return static_cast<long>(got);
}

int FileBuffer::RawWrite(const std::uint8_t* source, std::size_t n) {
  if (!file_) return rc::kWriteShort;
  return std::fwrite(source, 1, n, file_) == n ? rc::kOk : rc::kWriteShort;
}

MemoryBuffer::MemoryBuffer(std::vector<std::uint8_t> block, int inputOrder) {
  SetInputOrder(inputOrder);
  // The size is taken before the move leaves block empty.
  length_ = block.size();
  QueueInput(std::move(block));
  writable_ = nullptr;  // bytes now live in the input queue; writes go nowhere
}

MemoryBuffer::MemoryBuffer(const std::uint8_t* block, std::size_t length, int inputOrder) {
  SetInputOrder(inputOrder);
  length_ = length;
  QueueInputView(block, length);
}

int MemoryBuffer::RawWrite(const std::uint8_t* source, std::size_t n) {
  if (!writable_) return rc::kWriteShort;
  // A write is cut to the room left in the block, and a cut write reports kWriteShort.
  std::size_t take = std::min(n, length_ - writePos_);
  std::memcpy(writable_ + writePos_, source, take);
  writePos_ += take;
  return take == n ? rc::kOk : rc::kWriteShort;
}

}  // namespace lumora
