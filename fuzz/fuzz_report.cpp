// Reads a structured report from arbitrary bytes as a file image, flattens its content tree
// and renders its text.
#include <cstddef>
#include <cstdint>

#include "dicom/DicomCodec.h"
#include "views/StructuredReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumora::DicomCodec codec;
  const auto ds = codec.ReadMemory(data, size, false);
  if (!ds) return 0;
  lumora::StructuredReport report;
  lumora::ReadReport(*ds, report, size & 1);
  const lumora::RenderedReport text =
      lumora::RenderReport(report.header, report.items, lumora::ReportCaptions::Of(size & 2));
  return text.html.empty() ? 1 : 0;
}
