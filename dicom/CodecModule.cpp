/*
 * Loads the codec module's function table through its entry symbol and refuses a table whose
 * version differs from kCodecModuleVersion. DecodeJpeg12 sends 12-bit JPEG decoding through that
 * table.
 */
#include "dicom/CodecModule.h"

#include "dicom/Jpeg12.h"
#include "dicom/ResultCodes.h"
#include "platform/Module.h"

namespace lumora {

const CodecModuleApi* CodecModule(std::string& error) {
  void* entry = ModuleEntry(kCodecModuleFile, kCodecModuleEntry, error);
  if (!entry) return nullptr;
  const CodecModuleApi* api = reinterpret_cast<CodecModuleEntryFn>(entry)();
  // A null table and a version mismatch both count as a failed load, with the reason in error.
  if (!api || api->version != kCodecModuleVersion) {
    error = std::string("the module ") + kCodecModuleFile + " is from another build";
    return nullptr;
  }
  return api;
}

int DecodeJpeg12(OrveFile& in, std::vector<std::uint8_t>& out, const JpegBaselineOptions& options,
                 JpegBaselineReport& report) {
  std::string why;
  const CodecModuleApi* api = CodecModule(why);
  // A module that cannot be loaded becomes a fatal report and kNoImage rather than a call through
  // a null table.
  if (!api) {
    report.fatal = "12-bit JPEG cannot be decoded here: " + why;
    return rc::kNoImage;
  }
  return api->decodeJpeg12(in, out, options, report);
}

}  // namespace lumora
