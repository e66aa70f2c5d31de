// lumora-tool measure: loads an image as the viewer does, puts each shape on it as the
// viewer's measuring tools would, and prints what the element's label shows.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/lumora-tool/MeasureCommand.h"
#include "image/DibDcm.h"
#include "measure/Factories.h"

namespace lumora::tool {

namespace {

constexpr const char* kUsage =
    "usage: lumora-tool measure FILE [--frame N] SHAPE... [--json]\n"
    "  SHAPE: --distance x0,y0,x1,y1   --angle vx,vy,ax,ay,bx,by   --rect x0,y0,x1,y1\n"
    "         --ellipse x0,y0,x1,y1    --polygon x,y,x,y,x,y,...   (image pixel coordinates)\n";

// Prints the reason and then the whole usage text, and returns kExitUsage so that Measure can
// write `return UsageError(...)` directly.
int UsageError(const std::string& why) {
  std::fprintf(stderr, "lumora-tool measure: %s\n%s", why.c_str(), kUsage);
  return kExitUsage;
}

int InputError(const std::string& file, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", file.c_str(), why.c_str());
  return kExitInput;
}

// One shape option. Measure matches an argument against option and checks the count of numbers.
// MeasureShape dispatches on name, which is also printed with each result.
struct ShapeKind {
  const char* option;
  const char* name;
  std::size_t numbers;  // 0: pairs, at least three
};
constexpr ShapeKind kShapes[] = {
    {"--distance", "distance", 4}, {"--angle", "angle", 6},     {"--rect", "rect", 4},
    {"--ellipse", "ellipse", 4},   {"--polygon", "polygon", 0},
};

// Points come from consecutive number pairs: "--rect 1,2,30,40" gives {1,2} and {30,40}.
struct Shape {
  const ShapeKind* kind;
  std::string text;  // the numbers as given
  std::vector<PointD> points;
};

// Comma-separated finite numbers.
bool ParseNumbers(const std::string& text, std::vector<double>& out) {
  // Measure reuses one vector for every shape, so values from the previous shape are dropped
  // first.
  out.clear();
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    const std::string item =
        text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(item.c_str(), &end);
    // Each item must be wholly a number. "1,,2" and "1,2," fail on an empty item. "3px" leaves
    // text at end. "1e999" sets errno. "nan" parses but is not finite.
    if (item.empty() || *end || errno || !std::isfinite(v)) return false;
    out.push_back(v);
    if (comma == std::string::npos) return true;
    at = comma + 1;
  }
}

// What one shape's label says.
struct Result {
  std::string name, text;
  std::string value;  // JSON members after "shape" and "points"
  std::vector<std::string> label;
  // Stays -1 for distance and angle, which never pass through RegionResult.
  int pixels = -1;  // regions only
};

// %.17g gives enough digits for the double to read back exactly, e.g. 0.1 prints as
// 0.10000000000000001.
std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Removes only leading spaces. An empty or all-space unit gives an empty string.
std::string Trimmed(const std::string& unit) {
  const std::size_t first = unit.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : unit.substr(first);
}

// Region statistics as the label has them, or an error text.
std::string RegionResult(TMeasureElement& element, double area, std::vector<std::string> label,
                         Result& r) {
  const RegionStatistics& s = element.statistics;
  // An empty text means success. On this error r keeps only name and text, and Measure stops
  // before printing anything.
  if (s.pixelCount == 0) return "the " + r.name + " " + r.text + " holds no pixel of the image";
  // label must not be empty, since back() is read. Its last line gets a UTF-8 superscript two.
  label.back() += "\u00b2";
  r.label = std::move(label);
  r.pixels = s.pixelCount;
  r.value = "\"pixels\": " + std::to_string(s.pixelCount) + ", \"minimum\": " + Number(s.minimum) +
            ", \"maximum\": " + Number(s.maximum) + ", \"mean\": " + Number(s.mean) +
            ", \"stddev\": " + Number(s.stdDev) + ", \"area\": " + Number(area) +
            ", \"unit\": " + JsonString(Trimmed(element.Unit()));
  return {};
}

// Puts the shape on the image and reads its label; an error text when it cannot be measured.
std::string MeasureShape(TDibBase& image, const Shape& shape, Result& r) {
  // Measure has checked the number count for each kind, so p[0]..p[2] are in range. A polygon
  // hands all its points on.
  const std::vector<PointD>& p = shape.points;
  r.name = shape.kind->name;
  r.text = shape.text;
  const std::string kind = shape.kind->name;
  if (kind == "distance") {
    const TLineElement* e = AddDistance(image, p[0], p[1]);
    r.label = {e->Label()};
    r.value =
        "\"length\": " + Number(e->Length()) + ", \"unit\": " + JsonString(Trimmed(e->Unit()));
  } else if (kind == "angle") {
    const TAngleElement* e = AddAngle(image, p[0], p[1], p[2]);
    // A null element means a zero-length arm, e.g. the vertex given equal to one of the arm
    // points.
    if (!e) return "an arm of the angle " + shape.text + " has zero length";
    r.label = {e->Label()};
    r.value = "\"degrees\": " + Number(*e->Value());
  } else if (kind == "rect" || kind == "ellipse") {
    TBoxElement* e =
        kind == "rect" ? AddRectRoi(image, p[0], p[1]) : AddEllipseRoi(image, p[0], p[1]);
    // Statistics must be computed before StatisticsLabel is read and before RegionResult reads
    // element.statistics.
    e->ComputeStatistics();
    return RegionResult(*e, e->Area(), e->StatisticsLabel(), r);
  } else {
    TPointListElement* e = AddSplineRoi(image, p);
    e->ComputeStatistics();
    return RegionResult(*e, e->Area(), e->StatisticsLabel(), r);
  }
  return {};
}

void PrintText(const std::vector<Result>& results) {
  for (const Result& r : results) {
    // Distance and angle have a one-line label and print as "name numbers: label". Regions print a
    // heading with the pixel count, then each label line indented.
    if (r.label.size() == 1) {
      std::printf("%s %s: %s\n", r.name.c_str(), r.text.c_str(), r.label[0].c_str());
      continue;
    }
    std::printf("%s %s: %d pixels\n", r.name.c_str(), r.text.c_str(), r.pixels);
    for (const std::string& line : r.label) std::printf("  %s\n", line.c_str());
  }
}

// shapes and results are index-aligned, because results was sized from shapes.
void PrintJson(const std::string& file, long frame, const std::vector<Shape>& shapes,
               const std::vector<Result>& results) {
  std::printf("{\"file\": %s, \"frame\": %ld, \"shapes\": [", JsonString(file).c_str(), frame);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& r = results[i];
    std::string points;
    for (const PointD& p : shapes[i].points)
      points += (points.empty() ? "[" : ", [") + Number(p.x) + ", " + Number(p.y) + "]";
    std::string label;
    for (const std::string& line : r.label) label += (label.empty() ? "" : ", ") + JsonString(line);
    std::printf("%s\n  {\"shape\": \"%s\", \"points\": [%s], %s, \"label\": [%s]}", i ? "," : "",
                r.name.c_str(), points.c_str(), r.value.c_str(), label.c_str());
  }
  std::printf("\n]}\n");
}

}  // namespace

int Measure(const Args& args) {
  std::string file;
  long frame = 0;
  bool json = false;
  std::vector<Shape> shapes;
  std::vector<double> numbers;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const ShapeKind* kind = nullptr;
    for (const ShapeKind& k : kShapes)
      if (a == k.option) kind = &k;
    // Checked before args[++i] is read, so a trailing "--frame" or shape option cannot index past
    // the end.
    if ((kind || a == "--frame") && i + 1 >= args.size()) return UsageError(a + " needs a value");
    if (a == "--frame") {
      char* end = nullptr;
      errno = 0;
      frame = std::strtol(args[++i].c_str(), &end, 10);
      // strtol also accepts a sign and leading blanks. The range check keeps the frame from 0 to
      // 0x7FFFFFFF.
      if (args[i].empty() || *end || errno || frame < 0 || frame > 0x7FFFFFFF)
        return UsageError("bad frame number " + args[i]);
    } else if (kind) {
      const std::string& text = args[++i];
      if (!ParseNumbers(text, numbers)) return UsageError("bad numbers for " + a + ": " + text);
      // Fixed-count shapes need exactly that count: "--rect 1,2,3" fails with "takes 4 numbers".
      if (kind->numbers && numbers.size() != kind->numbers)
        return UsageError(a + " takes " + std::to_string(kind->numbers) + " numbers, not " + text);
      if (!kind->numbers && numbers.size() % 2)
        return UsageError(a + " takes x,y pairs; " + text + " has an odd count");
      // "--polygon 0,0,10,0" has an even count of 4 but fewer than 6 numbers, so it is refused as
      // under three points.
      if (!kind->numbers && numbers.size() < 6)
        return UsageError(a + " needs at least 3 points, not " + text);
      Shape s{kind, text, {}};
      for (std::size_t k = 0; k + 1 < numbers.size(); k += 2)
        s.points.push_back({numbers[k], numbers[k + 1]});
      shapes.push_back(std::move(s));
    } else if (a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return UsageError("more than one input file");
    }
  }
  if (file.empty()) return UsageError("FILE is required");
  if (shapes.empty()) return UsageError("no shape to measure");

  TDibDcm image;
  // A non-empty text is the reason the file or frame could not be loaded.
  if (const std::string why = LoadImageFrame(image, file, frame); !why.empty())
    return InputError(file, why);

  // Every shape is measured before anything is printed: an error leaves no partial output.
  std::vector<Result> results(shapes.size());
  // All shapes go onto the same loaded image, in the order they were given.
  for (std::size_t i = 0; i < shapes.size(); ++i)
    if (const std::string why = MeasureShape(image, shapes[i], results[i]); !why.empty())
      return InputError(file, why);
  if (json)
    PrintJson(file, frame, shapes, results);
  else
    PrintText(results);
  return kExitOk;
}

}  // namespace lumora::tool
