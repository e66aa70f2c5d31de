/*
 * Keeps the user's window presets as numbered keys of one ini section, each one line of
 * caret-separated fields, and turns the dialog's text fields and gamma bar positions into numbers
 * and back. Reading and writing both rely on StoredCount, which trusts the stored Number only
 * while it reads as a number within 0..kMaxPresets and otherwise counts the keys from "0" up to
 * the first gap. Numbers go through from_chars and to_chars, so the text does not depend on the
 * locale.
 */
#include "measure/WindowPresets.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "platform/DebugLog.h"
#include "platform/IniFile.h"

namespace lumora {

namespace {

constexpr const char* kSection = "Windows";
// More keys than anyone keeps; a damaged count beyond it is not walked.
constexpr int kMaxPresets = 1000;

// Only spaces and tabs are stripped, from both ends; a newline stays and makes the number
// unreadable.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

int TextToInt(std::string_view text, int fallback) {
  text = Trim(text);
  // from_chars takes a leading '-' but no '+', so one '+' is dropped here; the whole trimmed text
  // must be consumed and fit an int, so "12a", "" or "99999999999" give the fallback.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() ? v : fallback;
}

double TextToDouble(std::string_view text, double fallback) {
  std::string t(Trim(text));
  // Every comma becomes a point, so "1,5" reads as 1.5.
  std::replace(t.begin(), t.end(), ',', '.');
  if (!t.empty() && t.front() == '+') t.erase(0, 1);
  double v = 0;
  const auto [end, ec] =
      std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  // The general format also accepts "inf" and "nan"; isfinite sends those to the fallback.
  return !t.empty() && ec == std::errc() && end == t.data() + t.size() && std::isfinite(v)
             ? v
             : fallback;
}

std::string ShortestDecimal(double v) {
  char buf[64];
  // Without a format, to_chars writes the shortest text that reads back exactly, e.g. 0.1 as "0.1"
  // and 1e20 as "1e+20".
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

WindowProfile ParseWindowProfile(std::string_view line) {
  WindowProfile p;
  std::vector<std::string_view> fields;
  // Splitting "Soft^350" finds one caret, giving fields "Soft" and "350": width 350, the rest
  // defaults; an empty line still gives one empty field, so fields[0] always exists.
  std::size_t start = 0;
  // Name, width, centre, gamma and flag end at a "^"; the palette is the rest of the line.
  while (fields.size() < 5) {
    const std::size_t at = line.find('^', start);
    if (at == std::string_view::npos) break;
    fields.push_back(line.substr(start, at - start));
    start = at + 1;
  }
  fields.push_back(line.substr(std::min(start, line.size())));
  p.name = std::string(fields[0]);
  if (fields.size() > 1) p.width = TextToInt(fields[1], 255);
  if (fields.size() > 2) p.centre = TextToInt(fields[2], 127);
  if (fields.size() > 3) p.gamma = TextToDouble(fields[3], 0);
  if (fields.size() > 4) p.sCurve = fields[4] == "1";
  // Further carets stay in the palette field, so "2^x" there is no number and the palette stays
  // 127.
  if (fields.size() > 5) p.palette = TextToInt(fields[5], 127);
  return p;
}

std::string FormatWindowProfile(const WindowProfile& p) {
  char gamma[64];
  // A non-finite gamma is written as 0; four fixed decimals write 1.5 as "1.5000".
  const auto [end, ec] =
      std::to_chars(gamma, gamma + sizeof gamma, std::isfinite(p.gamma) ? p.gamma : 0.0,
                    std::chars_format::fixed, 4);
  const std::string g = ec == std::errc() ? std::string(gamma, end) : std::string("0.0000");
  return p.name + "^" + std::to_string(p.width) + "^" + std::to_string(p.centre) + "^" + g + "^" +
         (p.sCurve ? "1" : "0") + "^" + std::to_string(p.palette);
}

namespace {

// Keys "0", "1", ... present without a gap.
int CountKeys(const IniFile& ini) {
  // Stops at the first missing key, so keys "0", "1" and "3" count as two.
  int n = 0;
  while (n < kMaxPresets && ini.HasKey(kSection, std::to_string(n))) ++n;
  return n;
}

// The count the file claims, or the keys present when the claim is missing or damaged.
int StoredCount(const IniFile& ini) {
  const bool has = ini.HasKey(kSection, "Number");
  // Two different fallbacks tell a stored -1 from an unreadable value: Number counts as no number
  // only when the second read returns -2 as well.
  int n = ini.ReadInteger(kSection, "Number", -1);
  if (!has || (n == -1 && ini.ReadInteger(kSection, "Number", -2) == -2)) {
    n = CountKeys(ini);
    if (has || n > 0)
      DebugLog(ini.Path().string() + ": [Windows] Number is " + (has ? "not a number" : "missing") +
               "; " + std::to_string(n) + " presets found");
    return n;
  }
  if (n < 0 || n > kMaxPresets) {
    DebugLog(ini.Path().string() + ": [Windows] Number " + std::to_string(n) + " is out of range");
    return CountKeys(ini);
  }
  return n;
}

}  // namespace

std::vector<WindowProfile> ReadWindowProfiles(const IniFile& ini) {
  std::vector<WindowProfile> out;
  const int n = StoredCount(ini);
  for (int i = 0; i < n; ++i) {
    const std::string key = std::to_string(i);
    if (!ini.HasKey(kSection, key)) {
      DebugLog(ini.Path().string() + ": [Windows] has no preset " + key);
      continue;
    }
    out.push_back(ParseWindowProfile(ini.ReadString(kSection, key, "")));
  }
  return out;
}

bool WriteWindowProfiles(IniFile& ini, const std::vector<WindowProfile>& presets) {
  // The old count is taken before any write, so the last loop knows which old keys lie beyond the
  // new list; e.g. 5 before and 3 now deletes "3" and "4".
  const int before = StoredCount(ini);
  // A longer list is cut to its first kMaxPresets entries.
  const int n = int(std::min<std::size_t>(presets.size(), kMaxPresets));
  bool ok = true;
  // The new keys first and the count after them: a write that stops half way leaves
  // every preset of the old list or of the new one readable.
  for (int i = 0; ok && i < n; ++i)
    ok = ini.WriteString(kSection, std::to_string(i), FormatWindowProfile(presets[std::size_t(i)]));
  ok = ok && ini.WriteInteger(kSection, "Number", n);
  for (int i = n; ok && i < before; ++i) ok = ini.DeleteKey(kSection, std::to_string(i));
  if (!ok) DebugLog("Filters ini write error!");
  return ok;
}

double GammaOfBar(int position) {
  // Position 5000 gives 1, 5693 about 2, 1 about 0.0067 and 10000 about 148.4.
  return std::exp((position - kGammaBarMiddle) * 0.001);
}

int BarOfGamma(double gamma) {
  // The negated test also sends NaN to the left end.
  if (!(gamma > 0)) return kGammaBarMin;
  const double p = std::log(gamma) * 1000 + kGammaBarMiddle;
  // int() truncates: gamma 2 gives 5693.147, so 5693; gamma 0.001 gives about -1907.8, clamped to
  // 1.
  return int(std::clamp(p, double(kGammaBarMin), double(kGammaBarMax)));
}

}  // namespace lumora
