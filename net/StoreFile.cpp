/*
 * Reads what a C-STORE requester must know of a file before sending it. The UIDs come from the
 * meta group when the 128-byte preamble and the DICM marker are there, and otherwise from a full
 * read of the data set. Only the little endian data set encodings are then accepted.
 */
#include "net/StoreFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dicom/DicomCodec.h"
#include "net/NetCodes.h"

namespace lumora::dimse {

std::string UIDValue(const DICOMObject& ds, std::uint16_t g, std::uint16_t e) {
  const DatEl* el = ds.GetElement(g, e);
  if (!el || !el->HasValue()) return {};
  UIDString u;
  // Copies only the bytes the element holds, taking the smaller of Length and ValueSize.
  u.SetBytes(el->Data(), std::min<std::size_t>(el->Length(), el->ValueSize()));
  return u.c_str();
}

bool InspectFile(const std::string& path, StoreFile& f, std::string& why) {
  f = StoreFile{};
  f.path = path;
  DicomCodec codec;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::uint8_t head[132];
    // Only a file whose first 132 bytes end in DICM is read for its meta group; a shorter file, or
    // one without the marker, goes straight to the full read below.
    if (std::fread(head, 1, sizeof head, file) == sizeof head &&
        std::memcmp(head + 128, "DICM", 4) == 0) {
      FileBuffer in(file);
      DICOMObject meta(false);
      std::uint16_t next = 0;
      codec.ReadMetaFromBuffer(in, &meta, next);
      f.sopClass = UIDValue(meta, 0x0002, 0x0002);
      f.sopInstance = UIDValue(meta, 0x0002, 0x0003);
      f.transferSyntax = codec.TransferSyntaxUID();
    }
    std::fclose(file);
  } else {
    why = std::string("cannot open (") + std::strerror(errno) + ")";
    return false;
  }
  // Any UID still missing sends the file through a full read; the same codec is reused, so
  // TransferSyntaxUID then reports that read.
  if (f.sopClass.empty() || f.sopInstance.empty() || f.transferSyntax.empty()) {
    auto ds = codec.ReadFile(path, false);
    if (!ds) {
      why = std::string("cannot read: ") + rc::NetResultText(codec.LastError()) + " (code " +
            std::to_string(codec.LastError()) + ")";
      return false;
    }
    if (f.sopClass.empty()) f.sopClass = UIDValue(*ds, 0x0008, 0x0016);
    if (f.sopInstance.empty()) f.sopInstance = UIDValue(*ds, 0x0008, 0x0018);
    if (f.transferSyntax.empty()) f.transferSyntax = codec.TransferSyntaxUID();
  }
  if (f.sopClass.empty() || f.sopInstance.empty()) {
    why = "no SOP class or SOP instance UID";
    return false;
  }
  // Implicit and explicit VR little endian are the only data set encodings accepted, and the
  // encapsulated syntaxes fall under explicit.
  DataSetEncoding enc = DataSetEncodingOf(f.transferSyntax);
  if (enc != DataSetEncoding::kImplicitLE && enc != DataSetEncoding::kExplicitLE) {
    why = "transfer syntax " + f.transferSyntax + " is not supported";
    return false;
  }
  return true;
}

// Explicit VR little endian also offers implicit; implicit, and every other syntax such as a JPEG
// one, is proposed alone.
std::vector<std::string> SyntaxesFor(const std::string& ts) {
  if (ts == kImplicitLittleEndianUID) return {ts};
  if (ts == kExplicitLittleEndianUID) return {ts, kImplicitLittleEndianUID};
  return {ts};
}

}  // namespace lumora::dimse
