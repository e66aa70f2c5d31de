// The display look-up chain after the window: gamma and S-curves, the colour palettes as
// the renderer paints them, the 3 x 3 filters of "filters.ini" against NumPy, where that
// file is read and written, and lumora-tool render's --palette, --gamma and --s-curve on a
// real CT slice against NumPy computing the same chain.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "image/FiltersFile.h"
#include "image/Palettes.h"
#include "image/PixelMap16.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(GammaCurve, KnownEntriesAndShape) {
  // Gamma 2 with the S-curve: the lower half bends down, the upper half mirrors it.
  const auto s2 = MakeGammaCurve(2.0, true);
  const int at[] = {0, 64, 127, 128, 255}, want[] = {0, 32, 126, 129, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s2[std::size_t(at[i])], want[i]) << at[i];
  const auto plain1 = MakeGammaCurve(1.0, false);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(plain1[std::size_t(i)], i) << "gamma 1 is straight";
  for (int v : MakeGammaCurve(0.0, false)) EXPECT_EQ(v, 255) << "gamma 0 lights every entry";
  const auto s0 = MakeGammaCurve(0.0, true);  // a flat half curve at 128, mirrored
  EXPECT_EQ(s0[0], 128);
  EXPECT_EQ(s0[255], 127);

  // Every curve of the bar's range rises and stays in 0..255; an S-curve rises in each half
  // (at the bar's far left its lower half ends at 128, so the mirrored upper half starts
  // one below). The bar's ends and silly values (from a damaged preset) neither crash nor
  // leave the range.
  const double gammas[] = {std::exp(-4.999), 0.3, 1.7, 2.0, std::exp(5.0), -1.0, 1e300, NAN,
                           INFINITY};
  for (double g : gammas) {
    for (bool s : {false, true}) {
      const auto c = MakeGammaCurve(g, s);
      for (int i = 0; i < 256; ++i) {
        ASSERT_GE(c[std::size_t(i)], 0) << g << " " << s << " " << i;
        ASSERT_LE(c[std::size_t(i)], 255) << g << " " << s << " " << i;
        if (g > 0 && std::isfinite(g) && i > 0 && !(s && i == 128)) {
          ASSERT_GE(c[std::size_t(i)], c[std::size_t(i - 1)]) << g << " " << s << " " << i;
        }
      }
      if (s) {
        for (int i = 0; i < 256; ++i) ASSERT_EQ(c[std::size_t(255 - i)], 255 - c[std::size_t(i)]);
      }
    }
  }
}

// The NIH colours of display values 0..255 as 0xRRGGBB, sixteen a row.
constexpr const char* kNihTable = R"(
000000 0B0005 16000B 220011 2D0016 38001C 440022 4F0027 5A002D 660033 710038 7C003E 880044 930049 9E004F AA0055
A4004F 9F004A 9A0045 94003F 8F003A 8A0035 84002F 7A0025 74001F 6F001A 6A0015 64000F 5F000A 5A0005 550000 5A0000
5F0000 640000 6A0000 6F0000 740000 7A0000 7F0000 840000 8A0000 8F0000 940000 9A0000 9F0000 A40000 AA0000 AF0000
B40000 B90000 BF0000 C40000 C90000 CF0000 D40000 D90000 DF0000 E40000 E90000 EF0000 F40000 F90000 FF0000 FF0500
FF0A00 FF0F00 FF1500 FF1A00 FF1F00 FF2500 FF2A00 FF2F00 FF3500 FF3A00 FF3F00 FF4500 FF4A00 FF4F00 FF5500 F95A00
F45F00 EF6400 E96A00 E46F00 DF7400 D97A00 D47F00 CF8400 C98A00 C48F00 BF9400 B99A00 B49F00 AFA400 AAAA00 AAAF00
AAB400 AAB900 AABF00 AAC400 AAC900 AACF00 AAD400 AAD900 AADF00 AAE400 AAE900 AAEF00 AAF400 AAF900 AAFF00 9FFF00
94FF00 8AFF00 7FFF00 74FF00 6AFF00 5FFF00 55FF00 4AFF00 3FFF00 35FF00 2AFF00 1FFF00 15FF00 0AFF00 00FF00 05FF05
0AFF0A 0FFF0F 15FF15 1AFF1A 1FFF1F 25FF25 2AFF2A 2FFF2F 35FF35 3AFF3A 3FFF3F 45FF45 4AFF4A 4FFF4F 55FF55 4FFF5F
4AFF6A 45FF74 3FFF7F 3AFF8A 35FF94 2FFF9F 2AFFAA 25FFB4 1FFFBF 1AFFC9 15FFD4 0FFFDF 0AFFE9 05FFF4 00FFFF 00F9FF
00F4FF 00EFFF 00E9FF 00E4FF 00DFFF 00D9FF 00D4FF 00CFFF 00C9FF 00C4FF 00BFFF 00B9FF 00B4FF 00AFFF 00AAFF 00A4FF
009FFF 009AFF 0094FF 008FFF 008AFF 0084FF 007FFF 007AFF 0074FF 006FFF 006AFF 0064FF 005FFF 005AFF 0055FF 0051FF
004EFF 004BFF 0047FF 0044FF 0041FF 003EFF 003AFF 0037FF 0034FF 0031FF 002DFF 002AFF 0027FF 0023FF 0020FF 001DFF
001AFF 0016FF 0013FF 0010FF 000DFF 0009FF 0006FF 0003FF 0000FF 0000FC 0000FA 0000F8 0000F6 0000F3 0000F1 0000EF
0000ED 0000EA 0000E8 0000E6 0000E4 0000E1 0000DF 0000DD 0000DB 0000D8 0000D6 0000D4 0000D2 0000D0 0000CD 0000CB
0000C9 0000C7 0000C4 0000C2 0000C0 0000BE 0000BB 0000B9 0000B7 0000B5 0000B2 0000B0 0000AE 0000AD FFFFFF 000000
)";

TEST(Palettes, AnchorEntriesAndTheWholeNihTable) {
  const struct {
    int palette, v;
    PaletteRgb rgb;
  } anchors[] = {
      {kPaletteGray, 0, {0, 0, 0}},
      {kPaletteGray, 255, {255, 255, 255}},
      {kPaletteGray, 77, {77, 77, 77}},
      {kPaletteRainbow, 0, {255, 0, 255}},
      {kPaletteRainbow, 51, {255, 0, 0}},
      {kPaletteRainbow, 102, {255, 255, 0}},
      {kPaletteRainbow, 153, {0, 255, 0}},
      {kPaletteRainbow, 204, {0, 255, 255}},
      {kPaletteRainbow, 255, {0, 0, 255}},
      {kPaletteRainbow, 25, {255, 0, 130}},
      {kPaletteRainbow, 230, {0, 125, 255}},
      {kPaletteFiverAmp, 0, {0, 0, 0}},
      {kPaletteFiverAmp, 51, {255, 0, 0}},
      {kPaletteFiverAmp, 52, {4, 1, 0}},
      {kPaletteFiverAmp, 63, {59, 1, 0}},
      {kPaletteFiverAmp, 64, {0, 0, 0}},
      {kPaletteFiverAmp, 115, {0, 255, 0}},
      {kPaletteFiverAmp, 116, {0, 4, 1}},
      {kPaletteFiverAmp, 179, {0, 0, 255}},
      {kPaletteFiverAmp, 191, {0, 0, 59}},
      {kPaletteFiverAmp, 243, {255, 255, 255}},
      {kPaletteFiverAmp, 244, {4, 5, 5}},
      {kPaletteFiverAmp, 255, {59, 60, 60}},
      {kPaletteNih, 0, {0, 0, 0}},
      {kPaletteNih, 254, {255, 255, 255}},
      {kPaletteNih, 255, {0, 0, 0}},
      {7, 200, {200, 200, 200}},
      {-1, 9, {9, 9, 9}},  // unknown index: gray
  };
  for (const auto& a : anchors) {
    const PaletteRgb c = PaletteColor(a.palette, a.v);
    EXPECT_EQ(c, a.rgb) << "palette " << a.palette << " value " << a.v << ": " << int(c.r) << ","
                        << int(c.g) << "," << int(c.b);
  }
  std::istringstream in(kNihTable);
  std::string hex;
  int v = 0;
  for (; in >> hex; ++v) {
    const unsigned long rgb = std::stoul(hex, nullptr, 16);
    EXPECT_EQ(PaletteColor(kPaletteNih, v),
              (PaletteRgb{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)}))
        << "NIH entry " << v;
  }
  EXPECT_EQ(v, 256);
  EXPECT_STREQ(PaletteName(kPaletteFiverAmp), "FiverAmp");
  EXPECT_STREQ(PaletteName(kPaletteNih), "NIH");
}

// A ramp of stored values 0..254 rendered at zoom 1 through the "as stored" window: each
// pixel of the bitmap must be the palette's colour of its column in blue, green, red order
// (255 columns: the four-pixel stores and the tail both run).
TEST(Palettes, RenderPaintsEveryPaletteInBitmapOrder) {
  constexpr int W = 255, H = 3;
  for (int palette = 0; palette < kPaletteCount; ++palette) {
    TPixelMapUInt16 map;
    PixelBuffer<std::uint16_t> px(std::size_t(W) * H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) px[std::size_t(y) * W + std::size_t(x)] = std::uint16_t(x);
    map.AttachPixels(std::move(px), W, 1, 1, H);
    map.SetWindowWidth(256);
    map.SetWindowCenter(127);
    map.SetPaletteMode(palette);
    map.SetRememberedZooms(1.0, 1.0);
    map.SetViewport(W, H, 2);
    Bitmap24 bm(W, H);
    map.Render(bm, kFileDicom, false);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const std::uint8_t* p = bm.Row(y) + 3 * x;
        const PaletteRgb want = PaletteColor(palette, x);
        ASSERT_EQ((PaletteRgb{p[2], p[1], p[0]}), want) << "palette " << palette << " x " << x;
      }
  }
}

// ---- filters ----

// Pixels of a small map that reach both clamps and negative sums.
std::vector<int> FilterFixture(int W, int H, bool isSigned) {
  std::vector<int> v;
  std::uint32_t s = 12345;
  for (int i = 0; i < W * H; ++i) {
    s = s * 1103515245u + 12345u;
    const int r = int((s >> 8) % 65536);
    v.push_back(isSigned ? r - 32768 : r);
  }
  v[std::size_t(W + 1)] = isSigned ? -32768 : 0;
  return v;
}

template <typename Map>
std::vector<int> PixelsOf(const Map& map) {
  return std::vector<int>(map.Pixels().begin(), map.Pixels().end());
}

// NumPy's answer for the kernel k (rows of the 3 x 3, row 0 above) and weight over the
// pixels: interior sums divided toward zero and clamped, the border as it was.
std::vector<int> NumpyFilter(const std::vector<int>& px, int W, int H, const int k[3][3],
                             int weight, int lo, int hi, const TempDir& dir) {
  std::ofstream(dir / "in.txt") << [&] {
    std::ostringstream o;
    for (int v : px) o << v << ' ';
    return o.str();
  }();
  std::ostringstream kernel;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) kernel << k[r][c] << ',';
  const std::string script =
      "import numpy as np,sys\n"
      "W,H,w,lo,hi=" +
      std::to_string(W) + "," + std::to_string(H) + "," + std::to_string(weight) + "," +
      std::to_string(lo) + "," + std::to_string(hi) +
      "\n"
      "k=np.array([" +
      kernel.str() +
      "],dtype=np.int64).reshape(3,3)\n"
      "a=np.loadtxt(sys.argv[1],dtype=np.int64).reshape(H,W)\n"
      "s=sum(k[r,c]*a[r:r+H-2,c:c+W-2] for r in range(3) for c in range(3))\n"
      "q=np.sign(s)*np.sign(w)*(np.abs(s)//abs(w))\n"
      "o=a.copy(); o[1:-1,1:-1]=np.clip(q,lo,hi)\n"
      "print(' '.join(map(str,o.ravel())))\n";
  std::ofstream(dir / "f.py") << script;
  const test::CommandResult r =
      test::Run("/usr/bin/python3 " + test::Quote((dir / "f.py").string()) + " " +
                test::Quote((dir / "in.txt").string()));
  std::vector<int> out;
  std::istringstream in(r.out);
  for (int v; in >> v;) out.push_back(v);
  EXPECT_EQ(r.status, 0) << r.err;
  return out;
}

class FiltersFileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFiltersFolders(program_.path(), user_.path() / "lumora"); }
  void TearDown() override { SetFiltersFolders({}, {}); }
  void WriteProgramFile(const std::string& text) {
    std::ofstream(program_ / "filters.ini") << text;
  }
  TempDir program_, user_, work_;
};

// An asymmetric kernel with a negative weight, by name from the file, on a signed and an
// unsigned map: the key "0C0R" must weigh column C - 1 of row R - 1, sums divide toward
// zero and clamp to each map's range, border pixels stay.
TEST_F(FiltersFileTest, NamedKernelMatchesNumpyOnBothGrayMaps) {
  if (!test::HaveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  const int k[3][3] = {{1, 2, 0}, {-3, 5, 1}, {0, -1, 4}};
  std::ostringstream ini;
  ini << "[Filters]\nNumber=1\n0=Skew\n[Skew]\nName=Skew\nWeight=-3\n";
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) ini << "0" << c << "0" << r << "=" << k[r][c] << "\n";
  WriteProgramFile(ini.str());
  constexpr int W = 9, H = 6;
  {
    TPixelMap16 map;
    const std::vector<int> px = FilterFixture(W, H, true);
    map.AttachPixels(PixelBuffer<std::int16_t>(px.begin(), px.end()), W, 1, 1, H);
    map.ApplyFilter(std::string("Skew"));
    EXPECT_EQ(PixelsOf(map), NumpyFilter(px, W, H, k, -3, -32767, 32767, work_)) << "signed";
  }
  {
    TPixelMapUInt16 map;
    const std::vector<int> px = FilterFixture(W, H, false);
    map.AttachPixels(PixelBuffer<std::uint16_t>(px.begin(), px.end()), W, 1, 1, H);
    map.ApplyFilter(std::string("Skew"));
    EXPECT_EQ(PixelsOf(map), NumpyFilter(px, W, H, k, -3, 0, 65535, work_)) << "unsigned";
  }
}

// Damaged or missing entries: the default kernel (nine ones, weight 1), a log line naming
// the file and the key, no crash; an empty name changes nothing.
TEST_F(FiltersFileTest, DamagedOrMissingSectionsGiveTheDefaultKernel) {
  std::vector<std::string> log;
  const DebugSink before = SetDebugSink([&](std::string_view l) { log.emplace_back(l); });
  WriteProgramFile("[Broken]\nWeight=abc\n0101=x7\n");
  for (const char* section : {"Broken", "Missing"}) {
    TPixelMap16 map;
    map.AttachPixels(PixelBuffer<std::int16_t>(5 * 4, 5000), 5, 1, 1, 4);
    map.ApplyFilter(std::string(section));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(map.PixelAt(x, y), x == 0 || y == 0 || x == 4 || y == 3 ? 5000 : 32767)
            << section << " " << x << "," << y;
  }
  TPixelMap16 map;
  map.AttachPixels(PixelBuffer<std::int16_t>(9, 7), 3, 1, 1, 3);
  map.ApplyFilter(std::string());
  EXPECT_EQ(map.PixelAt(1, 1), 7);
  SetDebugSink(before);
  const auto mentions = [&](const std::string& what) {
    for (const std::string& l : log)
      if (l.find(what) != std::string::npos && l.find("filters.ini") != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(mentions("Weight")) << "a bad weight is reported";
  EXPECT_TRUE(mentions("0101")) << "a bad kernel entry is reported";
  EXPECT_TRUE(mentions("[Missing]")) << "a missing section is reported";
}

// Where the file is read and written: beside the program while that folder takes writes;
// a read-only program folder sends writes to a user copy seeded with the program's file,
// and that copy is read first from then on.
TEST_F(FiltersFileTest, ReadOnlyProgramFolderWritesAUserCopyThatIsReadFirst) {
  WriteProgramFile("[Filters]\nNumber=1\n0=Smooth\n[Smooth]\nName=Smooth\n");
  const fs::path program = program_ / "filters.ini", user = user_.path() / "lumora" / "filters.ini";
  EXPECT_EQ(FiltersFileToRead(), program);
  EXPECT_EQ(FiltersFileToWrite(), program);

  SetFiltersFolders(program_.path(), user_.path() / "lumora", false);
  EXPECT_EQ(FiltersFileToWrite(), user);
  IniFile copy(user);
  EXPECT_EQ(copy.ReadString("Smooth", "Name", ""), "Smooth")
      << "the copy starts as the program's file";
  ASSERT_TRUE(copy.WriteString("Windows", "Number", "0"));
  EXPECT_EQ(FiltersFileToRead(), user);
  EXPECT_EQ(FiltersFileToWrite(), user);
  EXPECT_FALSE(IniFile(program).HasSection("Windows")) << "the program's file is left alone";
}

// ---- lumora-tool render against NumPy ----

// CT_small through the window 350/40, then each gamma curve and palette: every pixel of
// the PNG as NumPy computes it (in long double, the precision of the display table, so
// that values on a step's edge fall the same way).
TEST(RenderTool, PaletteGammaAndSCurveMatchNumpy) {
  const fs::path ct = test::PydicomFile("CT_small.dcm");
  if (ct.empty()) {
    if (test::PeersRequired()) FAIL() << "pydicom data missing";
    GTEST_SKIP() << "pydicom data missing";
  }
  TempDir dir;
  const struct {
    const char* flags;
    int palette;
    double gamma;
    bool sCurve;
  } cases[] = {
      {"--palette nih", 3, 1.0, false},
      {"--palette rainbow --gamma 2 --s-curve", 1, 2.0, true},
      {"--palette fiveramp --gamma 0.5", 2, 0.5, false},
      {"--gamma 1.7 --s-curve", 0, 1.7, true},
  };
  for (const auto& c : cases) {
    const fs::path png = dir / "out.png";
    const test::CommandResult r = test::Run(
        test::Quote(test::ToolPath()) + " render " + test::Quote(ct.string()) +
        " --window 350,40 --no-rulers " + c.flags + " --out " + test::Quote(png.string()));
    ASSERT_EQ(r.status, 0) << c.flags << ": " << r.err;
    const QImage image =
        QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(image.isNull()) << c.flags;

    // The palette as the chain's last step, written for NumPy as 256 rgb triples.
    std::ostringstream pal;
    for (int v = 0; v < 256; ++v) {
      const PaletteRgb p = PaletteColor(c.palette, v);
      pal << int(p.r) << ',' << int(p.g) << ',' << int(p.b) << ',';
    }
    std::ostringstream script;
    script.precision(17);
    script << "import numpy as np,pydicom,math\n"
              "d=pydicom.dcmread("
           << '"' << ct.string() << '"'
           << ")\n"
              "x=d.pixel_array.astype(np.float64)*float(d.RescaleSlope)+float(d.RescaleIntercept)\n"
              "w,c,g,s=350,40,"
           << c.gamma << "," << (c.sCurve ? "True" : "False")
           << "\n"
              "if s:\n"
              "  h=[min(255,int(128*(i/128)**g+0.5)) for i in range(128)]\n"
              "  curve=np.array(h+[255-v for v in reversed(h)])\n"
              "else:\n"
              "  curve=np.array([min(255,int(256*(i/256)**g+0.5)) for i in range(256)])\n"
              "lo=(c-0.5)-(w-1)/2; hi=(c-0.5)+(w-1)/2\n"
              "L=np.longdouble; t=((x.astype(L)-L(c)+L(0.5))/L(w-1)+L(0.5))*L(255)\n"
              "u=np.clip(np.ceil(t),0,255).astype(int)\n"
              "u=np.where(x<=lo,0,np.where(x>hi,255,u))\n"
              "v=curve[u] if g!=1 else "
              "np.clip(np.where(x<=lo,0,np.where(x>hi,255,np.floor(t))),0,255).astype(int)\n"
              "pal=np.array(["
           << pal.str()
           << "]).reshape(256,3)\n"
              "open("
           << '"' << (dir / "want.rgb").string() << '"'
           << ",'wb').write(pal[v].astype(np.uint8).tobytes())\n";
    std::ofstream(dir / "chain.py") << script.str();
    const test::CommandResult py =
        test::Run("/usr/bin/python3 " + test::Quote((dir / "chain.py").string()));
    ASSERT_EQ(py.status, 0) << py.err;
    const std::vector<std::uint8_t> want = test::ReadBytes(dir / "want.rgb");
    ASSERT_EQ(want.size(), std::size_t(image.width()) * std::size_t(image.height()) * 3);
    int differ = 0;
    for (int y = 0; y < image.height(); ++y) {
      const uchar* row = image.constScanLine(y);
      for (int i = 0; i < image.width() * 3; ++i)
        if (row[i] != want[std::size_t(y) * std::size_t(image.width()) * 3 + std::size_t(i)])
          ++differ;
    }
    EXPECT_EQ(differ, 0) << c.flags;
  }
}

}  // namespace
}  // namespace lumora
