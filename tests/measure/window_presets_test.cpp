// The window presets of "filters.ini" (the "^" lines, the count, rewriting), the gamma
// bar's scale, the filter list, and the density profile's samples and columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "image/DibBase.h"
#include "image/PixelMap16.h"
#include "measure/DensityProfile.h"
#include "measure/FilterList.h"
#include "measure/WindowPresets.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

using test::TempDir;

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WindowPresets, LinesParseAndFormat) {
  const struct {
    const char* line;
    WindowProfile want;
  } cases[] = {
      {"Lung^1500^-600^1.0000^0^0", {"Lung", 1500, -600, 1.0, false, 0}},
      {"Bone^2000^500^1.7000^1^3", {"Bone", 2000, 500, 1.7, true, 3}},
      // No palette field: 127, shown gray.
      {"Old^400^40^1.0000^1", {"Old", 400, 40, 1.0, true, 127}},
      // A file written where the decimal separator is a comma.
      {"Comma^80^40^2,5000^0^1", {"Comma", 80, 40, 2.5, false, 1}},
      // Not numbers: width 255, centre 127, gamma 0; the flag only for exactly "1".
      {"Bad^wide^x^g^yes^z", {"Bad", 255, 127, 0.0, false, 127}},
      {"Only a name", {"Only a name", 255, 127, 0.0, false, 127}},
      {"", {"", 255, 127, 0.0, false, 127}},
      // The palette is the rest of the line.
      {"Rest^1^2^3^1^2^9", {"Rest", 1, 2, 3.0, true, 127}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseWindowProfile(c.line), c.want) << c.line;
  EXPECT_EQ(FormatWindowProfile(ParseWindowProfile("Lung^1500^-600^1.0000^0^0")),
            "Lung^1500^-600^1.0000^0^0");
  EXPECT_EQ(FormatWindowProfile({"Liver", 150, 30, std::exp(0.5), true, 3}),
            "Liver^150^30^1.6487^1^3");
}

TEST(WindowPresets, GammaBarScale) {
  EXPECT_DOUBLE_EQ(GammaOfBar(5000), 1.0);
  EXPECT_DOUBLE_EQ(GammaOfBar(1), std::exp(-4.999));
  EXPECT_DOUBLE_EQ(GammaOfBar(10000), std::exp(5.0));
  const struct {
    double gamma;
    int bar;
  } bars[] = {{1.0, 5000}, {std::exp(-4.999), 1}, {std::exp(5.0), 10000},
              {1.7, 5530}, {0.5, 4306},           {0.0, 1},
              {-2.0, 1},   {1e9, 10000}};
  for (const auto& b : bars) EXPECT_EQ(BarOfGamma(b.gamma), b.bar) << b.gamma;
  EXPECT_EQ(ShortestDecimal(1.0), "1");
  EXPECT_EQ(ShortestDecimal(1.7), "1.7");
}

// Read, rewrite a shorter list, read again: the other sections and lines of the file stay,
// the keys of the longer list go, and every line written reads back as it was given.
TEST(WindowPresets, FileRoundTripKeepsTheRestOfTheFile) {
  TempDir dir;
  const auto path = dir / "filters.ini";
  std::ofstream(path)
      << "[Units]\nNumber=1\n0=mm\n[Windows]\nNumber=3\n0=Lung^1500^-600^1.0000^0^0\n"
         "1=Brain^80^40^1.0000^0^0\n2=Bone^2000^500^1.0000^0^2\n[Filters]\nNumber=0\n";
  IniFile ini(path);
  std::vector<WindowProfile> list = ReadWindowProfiles(ini);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (WindowProfile{"Lung", 1500, -600, 1.0, false, 0}));
  list.erase(list.begin() + 1);
  list[1].gamma = 2.25;
  ASSERT_TRUE(WriteWindowProfiles(ini, list));
  const std::string text = ReadAll(path);
  EXPECT_NE(text.find("0=Lung^1500^-600^1.0000^0^0"), std::string::npos) << text;
  EXPECT_NE(text.find("1=Bone^2000^500^2.2500^0^2"), std::string::npos) << text;
  EXPECT_EQ(text.find("2="), std::string::npos) << "the third key is gone:\n" << text;
  EXPECT_EQ(ini.ReadString("Units", "0", ""), "mm");
  EXPECT_TRUE(ini.HasSection("Filters"));
  EXPECT_EQ(ReadWindowProfiles(ini), list);
}

// A missing file or section reads as no presets; a damaged count loses none of the keys
// there, says so in the log, and a preset added then keeps them all.
TEST(WindowPresets, MissingOrDamagedCount) {
  TempDir dir;
  EXPECT_TRUE(ReadWindowProfiles(IniFile(dir / "none.ini")).empty());
  std::vector<std::string> log;
  const DebugSink before = SetDebugSink([&](std::string_view l) { log.emplace_back(l); });
  for (const char* count : {"Number=many\n", "", "Number=-4\n"}) {
    const auto path = dir / "filters.ini";
    std::ofstream(path) << "[Windows]\n" << count << "0=A^1^2^1.0000^0^0\n1=B^3^4^1.0000^0^0\n";
    IniFile ini(path);
    std::vector<WindowProfile> list = ReadWindowProfiles(ini);
    ASSERT_EQ(list.size(), 2u) << count;
    list.push_back({"C", 5, 6, 1.0, true, 1});
    ASSERT_TRUE(WriteWindowProfiles(ini, list));
    EXPECT_EQ(ReadWindowProfiles(ini), list) << count;
    EXPECT_EQ(ini.ReadInteger("Windows", "Number", 0), 3);
  }
  SetDebugSink(before);
  EXPECT_GE(log.size(), 3u) << "each damaged count is reported";
}

TEST(WindowPresets, WriteFailureIsReported) {
  TempDir dir;
  std::vector<std::string> log;
  const DebugSink before = SetDebugSink([&](std::string_view l) { log.emplace_back(l); });
  IniFile ini(dir / "no-such-folder" / "filters.ini");
  EXPECT_FALSE(WriteWindowProfiles(ini, {{"A", 1, 2, 1.0, false, 0}}));
  SetDebugSink(before);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Filters ini write error!");
}

// Entry 1 names a section of two characters: left out; a section without Name is
// "noname"; a missing file lists nothing.
TEST(FilterList, ListsSectionsLongerThanThreeCharacters) {
  TempDir dir;
  EXPECT_TRUE(ReadFilterList(IniFile(dir / "none.ini")).empty());
  std::ofstream(dir / "filters.ini") << "[Filters]\nNumber=4\n0=Smooth\n1=Sh\n2=Edges\n3=Élő\n"
                                        "[Smooth]\nName=Simítás\n[Edges]\nWeight=1\n";
  const std::vector<FilterEntry> list = ReadFilterList(IniFile(dir / "filters.ini"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].section, "Smooth");
  EXPECT_EQ(list[0].name, "Simítás");
  EXPECT_EQ(list[1].section, "Edges");
  EXPECT_EQ(list[1].name, "noname");
}

// A 12-bit image with a horizontal line of 300 samples from (10, 50) to (310, 50) in the
// 676 x 453 box: column c shows sample trunc(c * 300 / 676), the lowest 10 pixels above the
// bottom, the highest 10 below the top (the samples' own range over 433 pixels). Equal
// samples draw a flat line at the bottom.
TEST(DensityProfile, SamplesAndColumns) {
  constexpr int W = 400, H = 100;
  TDibBase image;
  image.bitsStored = 12;
  auto map = std::make_unique<TPixelMapUInt16>();
  PixelBuffer<std::uint16_t> px(std::size_t(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      px[std::size_t(y) * W + std::size_t(x)] = std::uint16_t((x * 13) % 4096);
  map->AttachPixels(std::move(px), W, 1, 1, H);
  image.pixelMap = std::move(map);

  const DensityProfile p = MakeDensityProfile(image, 10, 50, 310, 50);
  ASSERT_EQ(p.samples.size(), 300u);
  EXPECT_EQ(p.bits, 12);
  EXPECT_EQ(p.samples[0], 130);
  EXPECT_EQ(p.minimum, *std::min_element(p.samples.begin(), p.samples.end()));
  EXPECT_EQ(p.maximum, *std::max_element(p.samples.begin(), p.samples.end()));
  EXPECT_DOUBLE_EQ(p.length, 300.0);
  const double range = p.maximum - p.minimum;
  const std::vector<int> ys = ProfileColumns(p, 676, 453);
  ASSERT_EQ(ys.size(), 676u);
  for (int c = 0; c < 676; ++c) {
    const int sample = p.samples[std::size_t(c * 300 / 676)];
    const int want = int(453 - (sample - p.minimum) * (433.0 / range) - 10);
    ASSERT_EQ(ys[std::size_t(c)], want) << "column " << c;
  }
  EXPECT_EQ(*std::min_element(ys.begin(), ys.end()), 10);

  DensityProfile flat{std::vector<int>(50, 900), 900, 900, 12};
  for (int y : ProfileColumns(flat, 676, 453)) ASSERT_EQ(y, 443);
  EXPECT_TRUE(ProfileColumns(DensityProfile{}, 676, 453).empty());
}

// The file shipped beside the viewer: every preset complete and in range, every listed
// filter defined in full (a missing key would silently weigh 1), the units there.
TEST(ShippedFiltersFile, PresetsFiltersAndUnitsAreComplete) {
  const IniFile ini(test::SourceDir() / "apps" / "lumora" / "filters.ini");
  const std::vector<WindowProfile> presets = ReadWindowProfiles(ini);
  ASSERT_GE(presets.size(), 8u);
  for (const WindowProfile& p : presets) {
    EXPECT_EQ(ParseWindowProfile(FormatWindowProfile(p)), p) << p.name;
    EXPECT_GT(p.width, 1) << p.name;
    EXPECT_GT(p.gamma, 0) << p.name;
    EXPECT_TRUE(p.palette >= 0 && p.palette <= 3) << p.name;
  }
  const std::vector<FilterEntry> filters = ReadFilterList(ini);
  EXPECT_EQ(int(filters.size()), ini.ReadInteger("Filters", "Number", 0));
  for (const FilterEntry& f : filters) {
    EXPECT_NE(f.name, "noname") << f.section;
    EXPECT_NE(ini.ReadInteger(f.section, "Weight", 0), 0) << f.section;
    for (const char* key : {"0000", "0100", "0200", "0001", "0101", "0201", "0002", "0102", "0202"})
      EXPECT_TRUE(ini.HasKey(f.section, key)) << f.section << " " << key;
  }
  EXPECT_GE(ini.ReadInteger("Units", "Number", 0), 2);
}

}  // namespace
}  // namespace lumora
