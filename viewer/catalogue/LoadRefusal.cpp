/*
 * Turns a refusal into the sentence the user reads, and names transfer syntaxes for such
 * sentences. RefusalText fills the first "%1" of the reason's text entry with the detail, and
 * TransferSyntaxLabel looks a UID up in a fixed table.
 */
#include "viewer/catalogue/LoadRefusal.h"

#include "viewer/settings/Texts.h"

namespace lumora {

namespace {

// Transfer syntaxes a disc may carry, by UID (PS3.6 Annex A).
constexpr struct {
  std::string_view uid, name;
} kTransferSyntaxNames[] = {
    {"1.2.840.10008.1.2.1.99", "Deflated Explicit VR Little Endian"},
    {"1.2.840.10008.1.2.2", "Explicit VR Big Endian"},
    {"1.2.840.10008.1.2.4.51", "JPEG Extended (Process 2 & 4)"},
    {"1.2.840.10008.1.2.4.80", "JPEG-LS Lossless"},
    {"1.2.840.10008.1.2.4.81", "JPEG-LS Near-Lossless"},
    {"1.2.840.10008.1.2.4.92", "JPEG 2000 Part 2 Multi-component Lossless"},
    {"1.2.840.10008.1.2.4.93", "JPEG 2000 Part 2 Multi-component"},
    {"1.2.840.10008.1.2.4.100", "MPEG2 Main Profile / Main Level"},
    {"1.2.840.10008.1.2.4.101", "MPEG2 Main Profile / High Level"},
    {"1.2.840.10008.1.2.4.102", "MPEG-4 AVC/H.264 High Profile / Level 4.1"},
    {"1.2.840.10008.1.2.4.103", "MPEG-4 AVC/H.264 BD-compatible High Profile / Level 4.1"},
    {"1.2.840.10008.1.2.4.201", "High-Throughput JPEG 2000 Lossless"},
    {"1.2.840.10008.1.2.4.202", "High-Throughput JPEG 2000 with RPCL Options Lossless"},
    {"1.2.840.10008.1.2.4.203", "High-Throughput JPEG 2000"},
    {"1.2.840.10008.1.2.5", "RLE Lossless"},
};

}  // namespace

std::string RefusalText(const LoadRefusal& r) {
  // Without a text entry, the detail is the whole reason, such as the loader's own words.
  if (r.text == 0) return r.detail;
  // In a language of neither table the Hungarian text stands, as for every caption.
  std::string hungarian = "%1";
  // The loop does not stop at a match, so with duplicate numbers the last entry wins. With no
  // match the fallback stays "%1", which the replacement below turns into the detail.
  for (const TextEntry& e : TextTable())
    if (e.number == r.text) hungarian = e.hungarian;
  std::string text = LocalText(r.text, hungarian);
  // Only the first "%1" is filled. A text without one shows no detail.
  if (const std::size_t at = text.find("%1"); at != std::string::npos)
    text.replace(at, 2, r.detail);
  return text;
}

std::string TransferSyntaxLabel(std::string_view uid) {
  for (const auto& t : kTransferSyntaxNames)
    if (t.uid == uid) return std::string(t.name) + " (" + std::string(uid) + ")";
  // An unknown UID is shown bare, without a name.
  return std::string(uid);
}

}  // namespace lumora
