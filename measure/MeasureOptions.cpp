#include "measure/MeasureOptions.h"

namespace lumora {

namespace {

MeasureOptions& Options() {
  static MeasureOptions options;
  return options;
}

struct WordText {
  const char* hungarian;
  const char* english;
};
// Indexed by MeasureWord; the viewer's text table numbers the first three 521, 522 and 523.
// The statistics labels are abbreviated as the cell leaves little room for them.
constexpr WordText kWords[] = {
    {"Tartomány", "Range"}, {"Szög", "Angle"}, {"Távolság", "Length"},
    {"Átl.", "Mean"},       {"Ter.", "Area"},
};

}  // namespace

const MeasureOptions& CurrentMeasureOptions() {
  return Options();
}
void SetMeasureOptions(const MeasureOptions& options) {
  Options() = options;
}

double LengthFactor(const std::string& modality, const MeasureOptions& o) {
  return (modality == "MR" && o.mrPixelDup) || (modality == "CT" && o.ctPixelDup) ? 0.5 : 1.0;
}

const char* Word(MeasureWord word, const MeasureOptions& o) {
  const WordText& t = kWords[static_cast<int>(word)];
  return o.english ? t.english : t.hungarian;
}

}  // namespace lumora
