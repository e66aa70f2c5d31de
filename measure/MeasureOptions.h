// The display options the graphic elements read, and the few interface words of their
// labels. One process-wide set: the viewer fills it from its settings when they are read
// or changed; everything that draws or measures runs on the interface thread.
#pragma once

#include <cstdint>
#include <string>

namespace lumora {

struct MeasureOptions {
  bool colorDisplay = true;  // colour style; off: the monochrome style
  bool lineEnds = false;     // handle squares at the ends of lines
  int snapDistance = 10;     // hit tolerance in image pixels (read as an unsigned byte)
  bool mrPixelDup = false;   // lengths of "MR" images are halved
  bool ctPixelDup = false;   // lengths of "CT" images are halved
  bool english = false;      // label words in English instead of Hungarian
};

const MeasureOptions& CurrentMeasureOptions();
void SetMeasureOptions(const MeasureOptions& options);

// The hit tolerance as the elements use it.
inline int SnapTolerance(const MeasureOptions& o) {
  return int(std::uint8_t(o.snapDistance));
}

// 0.5 for images whose pixels were doubled on the way in (by modality and option), else 1.
double LengthFactor(const std::string& modality, const MeasureOptions& options);

// The label words that follow the interface language.
enum class MeasureWord { kRange, kAngle, kLength, kMean, kArea };
const char* Word(MeasureWord word, const MeasureOptions& options);

}  // namespace lumora
