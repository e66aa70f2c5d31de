// lumora-tool scout: loads the scout and each slice as the viewer does and prints, one line
// per slice in the order given, the slice's cutting line on the scout as "x1 y1 x2 y2" in
// scout pixels (before the duplicated-pixel doubling), or "none" where the view draws none.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/lumora-tool/ScoutCommand.h"
#include "image/DibDcm.h"
#include "views/ScoutLines.h"

namespace lumora::tool {

namespace {

constexpr const char* kUsage = "usage: lumora-tool scout SCOUT_FILE SLICE_FILE...\n";

int InputError(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
  return kExitInput;
}

}  // namespace

int Scout(const Args& args) {
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "lumora-tool scout: unknown option %s\n%s", a.c_str(), kUsage);
      return kExitUsage;
    }
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "lumora-tool scout: a scout and at least one slice are needed\n%s",
                 kUsage);
    return kExitUsage;
  }
  TDibDcm scout;
  if (const std::string why = LoadImageFrame(scout, args[0], 0); !why.empty())
    return InputError(args[0], why);
  if (scout.imagePosition.empty() || scout.imageOrientation.empty() || scout.spacingText.empty())
    std::fprintf(stderr,
                 "%s: no Image Position, Image Orientation or Pixel Spacing; no slice has a "
                 "line on it\n",
                 args[0].c_str());

  // Every slice is read before anything is printed, so a bad file gives no partial table.
  std::vector<std::string> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto slice = std::make_unique<TDibDcm>();
    if (const std::string why = LoadImageFrame(*slice, args[i], 0); !why.empty())
      return InputError(args[i], why);
    const std::optional<ScoutLine> line = SliceCuttingLine(scout, slice.get());
    if (!line || line->IsPoint()) {
      out.push_back("none");
      continue;
    }
    out.push_back(std::to_string(line->x1) + " " + std::to_string(line->y1) + " " +
                  std::to_string(line->x2) + " " + std::to_string(line->y2));
  }
  for (const std::string& s : out) std::printf("%s\n", s.c_str());
  return kExitOk;
}

}  // namespace lumora::tool
