// The user's own window presets (section [Windows] of "filters.ini") and the numbers of the
// window dialog: one preset a key, "name^width^centre^gamma^S-curve^palette" with the gamma
// to four decimals; the gamma bar's exponential scale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora {

class IniFile;

struct WindowProfile {
  std::string name;
  int width = 255;
  int centre = 127;
  double gamma = 0;
  bool sCurve = false;
  int palette = 127;  // outside 0..3 the image shows gray
  bool operator==(const WindowProfile&) const = default;
};

// Fields that are missing or no numbers keep the defaults above; the S-curve is on only
// for the field "1"; the gamma reads with "." or "," as the decimal separator.
WindowProfile ParseWindowProfile(std::string_view line);
// "%s^%d^%d^%6.4f^%1d^%1d", always with "." whatever the locale.
std::string FormatWindowProfile(const WindowProfile& p);

// The presets of [Windows]: keys "0" .. Number - 1. A Number that is missing or no number
// while keys are there counts the keys present from "0" on (with a log line), so that a
// damaged count loses no preset.
std::vector<WindowProfile> ReadWindowProfiles(const IniFile& ini);
// Writes the presets as keys "0" .. n - 1 and Number = n, then removes the keys of a longer
// earlier list. False, with the log line "Filters ini write error!", when a step fails;
// the file then stays as far as it got.
bool WriteWindowProfiles(IniFile& ini, const std::vector<WindowProfile>& presets);

// The gamma bar: positions 1..10000, 5000 is gamma 1; gamma = e^((position - 5000) / 1000).
inline constexpr int kGammaBarMin = 1;
inline constexpr int kGammaBarMax = 10000;
inline constexpr int kGammaBarMiddle = 5000;
double GammaOfBar(int position);
// trunc(ln(gamma) * 1000 + 5000), kept on the bar (gamma 0 or below: its left end).
int BarOfGamma(double gamma);

// The edits' numbers: a whole decimal number (optionally signed, white space around it
// allowed), else the fallback.
int TextToInt(std::string_view text, int fallback);
// A decimal real number with "." or ",", else the fallback (also for infinities and NaN).
double TextToDouble(std::string_view text, double fallback);
// The shortest decimal text that reads back as the same double ("1", "1.5").
std::string ShortestDecimal(double v);

}  // namespace lumora
