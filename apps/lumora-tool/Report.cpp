// lumora-tool report: reads an SR file as the viewer does and prints its rendered text, or
// the HTML the report window shows, so that a report on a disc can be read in a terminal.
#include <cstdio>
#include <string>

#include "apps/lumora-tool/ReportCommand.h"
#include "views/StructuredReport.h"

namespace lumora::tool {

int Report(const Args& args) {
  constexpr const char* kUsage = "usage: lumora-tool report FILE [--html]\n";
  std::string file;
  bool html = false;
  for (const std::string& a : args) {
    if (a == "--html") {
      html = true;
    } else if (a.rfind("--", 0) == 0 || !file.empty()) {
      std::fprintf(stderr, "lumora-tool report: unexpected argument \"%s\"\n%s", a.c_str(), kUsage);
      return kExitUsage;
    } else {
      file = a;
    }
  }
  if (file.empty()) {
    std::fprintf(stderr, "lumora-tool report: no file given\n%s", kUsage);
    return kExitUsage;
  }
  StructuredReport report;
  std::string error;
  if (!LoadReportFile(file, report, false, error)) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), error.c_str());
    return kExitInput;
  }
  for (const std::string& note : report.notes)
    std::fprintf(stderr, "%s: %s\n", file.c_str(), note.c_str());
  const RenderedReport out = RenderReport(report.header, report.items, ReportCaptions::Of(false));
  const std::string& text = html ? out.html : out.plain;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
  return std::fflush(stdout) == 0 ? kExitOk : kExitInput;
}

}  // namespace lumora::tool
