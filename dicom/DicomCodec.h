// The toolkit's codec and file operations: implicit and explicit VR little
// endian decoding and encoding (sequences, items, fragments), PS3.10 files
// (deflated and big endian ones read through a little endian copy), and the
// per-file image index used to read single frames.
//
// One object serves one operation (or one file and its frames). The network
// layer derives its association service from this class, so received
// messages go through the very same decoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/Buffer.h"
#include "dicom/DICOMObject.h"
#include "dicom/UIDString.h"

namespace lumora {

// Transfer-syntax codes: the type keeps a result code or a count from passing for one.
enum TransferSyntax : int {
  kTsUnknown = 0,
  kTsImplicitLE = 1,
  kTsExplicitLE = 2,
  kTsExplicitBE = 3,
  kTsJpegBaseline = 4,
  kTsJpegLossless = 5,
  kTsJpeg2000Lossless = 6,
  kTsJpeg2000 = 7,
  kTsRle = 8,
  kTsJpegLsLossless = 9,
  kTsJpegLs = 10,  // near-lossless
  kTsJpegExtended = 11,
  kTsDeflated = 12,  // explicit VR little endian, the data set deflated
  kTsHtj2kLossless = 13,
  kTsHtj2kRpcl = 14,
  kTsHtj2k = 15,
};

inline constexpr const char* kImplicitLittleEndianUID = "1.2.840.10008.1.2";
inline constexpr const char* kExplicitLittleEndianUID = "1.2.840.10008.1.2.1";
inline constexpr const char* kExplicitBigEndianUID = "1.2.840.10008.1.2.2";
inline constexpr const char* kDeflatedExplicitLittleEndianUID = "1.2.840.10008.1.2.1.99";

// How the data set itself is encoded, whatever the pixel data compression.
enum class DataSetEncoding { kUnsupported, kImplicitLE, kExplicitLE, kExplicitBE };
DataSetEncoding DataSetEncodingOf(std::string_view transferSyntaxUID);

// Write modes of WriteFile: a raw implicit VR data set, or a PS3.10 file in explicit VR
// little endian. A mode is never a bare number.
enum WriteMode : int { kWriteRawImplicit = 1, kWritePart10Explicit = 3 };

class BasicOffsetTable {
 public:
  BasicOffsetTable(std::int64_t firstFragment, std::vector<std::uint32_t> offsets)
      : firstFragment_(firstFragment), offsets_(std::move(offsets)) {}
  std::size_t FrameCount() const { return offsets_.size(); }
  std::int64_t FrameOffset(std::size_t i) const { return firstFragment_ + offsets_.at(i); }
  // Bytes from frame i to frame i+1; -1 for the last frame.
  std::int64_t FrameSpan(std::size_t i) const {
    if (i + 1 >= offsets_.size()) return -1;
    return std::int64_t(offsets_[i + 1]) - std::int64_t(offsets_[i]);
  }
  std::int64_t FirstFragment() const { return firstFragment_; }

 private:
  std::int64_t firstFragment_;
  std::vector<std::uint32_t> offsets_;
};

// What ScanFile learns about an image file.
struct ImageIndex {
  TransferSyntax code = kTsUnknown;
  std::int64_t dataStart = 0;
  std::int64_t metaEnd = 0;
  std::int64_t headerLength = 0;
  std::int64_t pixelOffset = 0;
  // Native pixel data: the offset just past the element's value as its length gives it (a
  // file cut short may end before it).
  std::int64_t pixelEnd = 0;
  std::int64_t frameLength = 0;  // -1: encapsulated
  // The element that holds the pixels: 0x0010 Pixel Data, 0x0008 Float Pixel Data, 0x0009
  // Double Float Pixel Data (all of group 7FE0); 0 before one is found.
  std::uint16_t pixelElement = 0;
  int frameCount = 0;
  int photometric = 0;  // 1 MONOCHROME1, 2 MONOCHROME2, 3 RGB, 4 PALETTE, 0 other
  int numberOfFrames = 0;
  int rows = 0;
  int columns = 0;
  int bitsAllocated = 0;
  int pixelRepresentation = 0;
  int samplesPerPixel = 0;  // 0 when the file does not say
  // YBR_FULL_422 (or YBR_PARTIAL_422): native frames hold two samples per pixel, not three.
  bool chroma422 = false;
  std::int64_t fileSize = 0;
  std::unique_ptr<BasicOffsetTable> offsetTable;
  // The offset table was empty and the frames were found from the fragments.
  bool framesFromFragments = false;
  bool insideEncapsulated = false;
  bool insideIcon = false;
  int scanError = 0;     // why the scan stopped early (0: it did not)
  int decoderError = 0;  // the decoder's own code for the last frame it could not decode
};

// A compressed frame gathered from its fragments.
struct OrveFile {
  std::uint32_t position = 0;
  std::vector<std::uint8_t> bytes;
};

class DicomCodec {
 public:
  DicomCodec();
  virtual ~DicomCodec();
  DicomCodec(const DicomCodec&) = delete;
  DicomCodec& operator=(const DicomCodec&) = delete;

  // ---- data-set codec ----
  int DecodeImplicit(Buffer& source, DICOMObject* dataSet, std::uint16_t firstGroup);
  int DecodeExplicit(Buffer& source, DICOMObject* dataSet, std::uint16_t firstGroup);
  int DecodeFragments(Buffer& source, DICOMObject* dataSet);
  // Encoding drains (empties) the data set into the target's output queue.
  int EncodeImplicit(DICOMObject& dataSet, Buffer& target);
  int EncodeExplicit(DICOMObject& dataSet, Buffer& target);
  int EncodeFragments(ItemList& items, Buffer& target);

  static lumora::TransferSyntax TransferSyntaxCode(std::string_view uid);
  // Reads group 0002 (explicit VR) into the data set; returns the transfer
  // syntax code of (0002,0010) and the first group number after the group.
  lumora::TransferSyntax ReadMetaFromBuffer(Buffer& source, DICOMObject* dataSet,
                                            std::uint16_t& nextGroup);
  int BuildMeta(DICOMObject& dataSet, const char* transferSyntaxUID);

  // ---- files ----
  // The whole file as a data set, or nullptr (LastError() says why).
  std::unique_ptr<DICOMObject> ReadFile(const std::string& path, bool withGroupLengths);
  // Reads a data set from a memory image of a file (with or without preamble).
  std::unique_ptr<DICOMObject> ReadMemory(const std::uint8_t* bytes, std::size_t length,
                                          bool withGroupLengths);
  // Mode 1: raw implicit data set; mode 3: PS3.10 explicit VR little endian.
  // The data set is emptied. The file appears whole or not at all.
  int WriteFile(const std::string& path, DICOMObject& dataSet, WriteMode mode,
                const std::string& copyPath = "");

  lumora::TransferSyntax TransferSyntax() const { return code_; }
  void SetTransferSyntax(lumora::TransferSyntax code) { code_ = code; }
  const std::string& TransferSyntaxUID() const { return tsUID_; }
  // Why the last ReadFile returned nothing (a result code; 0 when it did not fail).
  int LastError() const { return lastError_; }

  virtual std::string ImplementationClassUID() const;
  virtual std::string ImplementationVersionName() const;
  virtual std::string SourceAETitle() const;

  // ---- image file scan and frames ----
  // Builds the image index of a file; returns its frame count (0 when the
  // file cannot be opened, has no pixel data or no usable transfer syntax).
  int ScanFile(const std::string& path);
  // The same over an open stream (a file, or a memory image through fmemopen).
  int ScanFile(std::FILE* file);
  // After ScanFile: the data set up to, not including, the pixel data
  // (no group 0002); an empty data set when the file has no pixel data.
  std::unique_ptr<DICOMObject> ReadHeader(const std::string& path, bool withGroupLengths);
  std::unique_ptr<DICOMObject> ReadHeader(std::FILE* file, bool withGroupLengths);
  int SeekFrame(std::FILE* file, int index);
  // 0 and the frame's bytes (native, or decoded), or an error code.
  int ReadFrame(const std::string& path, int index, std::vector<std::uint8_t>& out);
  int ReadFrame(std::FILE* file, int index, std::vector<std::uint8_t>& out);
  // Bytes of one native frame by the captured image attributes.
  std::int64_t FrameSize() const;
  const ImageIndex& Index() const { return index_; }
  void ResetIndex();
  // Deflated and big endian files are scanned and framed through an explicit VR little
  // endian copy held by the codec: the stream to read in place of `given` (the file the
  // caller opened), or `given` itself for every other file.
  std::FILE* Source(std::FILE* given) const { return normalisedFile_ ? normalisedFile_ : given; }
  // Why the last scan or read of a deflated or big endian data set failed (empty: it did not).
  const std::string& NormaliseProblem() const { return normaliseProblem_; }

 protected:
  lumora::TransferSyntax code_ = kTsUnknown;
  std::string tsUID_;
  int lastError_ = 0;
  ImageIndex index_;

 private:
  int EncodeItems(DatEl& el, Buffer& target, bool explicitVR, bool withGroupLengths);
  int DecodeItem(Buffer& source, DICOMObject* dataSet, std::uint16_t element, std::uint32_t length,
                 bool explicitVR);
  std::unique_ptr<DICOMObject> DecodeWhole(Buffer& source, bool withGroupLengths);
  // The file's bytes up to `dataStart` followed by its data set in explicit VR little endian,
  // for the transfer syntax `code` (deflated or big endian); 0 or a result code.
  int Normalise(const std::uint8_t* bytes, std::size_t length, std::size_t dataStart,
                lumora::TransferSyntax code, std::vector<std::uint8_t>& out);
  void DropNormalised();
  int depth_ = 0;
  // The source being decoded is the body of a sequence of defined length (not an item's).
  bool sequenceBody_ = false;
  std::vector<std::uint8_t> normalised_;
  std::FILE* normalisedFile_ = nullptr;  // fmemopen over normalised_
  std::string normaliseProblem_;
};

// The process-wide local application entity title, written into new files'
// meta groups and used as the calling title.
void SetLocalAETitle(std::string_view aet);
std::string LocalAETitle();
// Our implementation class UID (a fixed UID under the project's own root).
const char* ToolkitImplementationClassUID();
// "V" + a checksum-decorated stamp of the local date and time.
std::string BuildImplementationVersionName();

}  // namespace lumora
