// Whole pixels through turns and mirrors: a load pixel goes to the grid pixel that shows it
// and back exactly, and the view mapping the graphic elements draw with puts it on the
// screen square where the renderer paints that pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/DibBase.h"
#include "image/PixelMap16.h"

namespace lumora {
namespace {

enum Op { kCw, kCcw, kH, kV };

std::string Name(const std::vector<Op>& ops) {
  static const char* const kNames[] = {"cw", "ccw", "h", "v"};
  std::string s;
  for (Op op : ops) s += std::string(kNames[op]) + " ";
  return s.empty() ? "none" : s;
}

TEST(PixelPoints, LoadGridAndScreenAgreeUnderTurnsAndMirrors) {
  const std::vector<Op> sequences[] = {
      {},   {kCw},     {kCcw},     {kCw, kCw}, {kH},
      {kV}, {kCw, kH}, {kCcw, kV}, {kH, kCcw}, {kCw, kCw, kCw, kH, kV, kCw}};
  const struct { int W, H; } sizes[] = {{9, 14}, {10, 13}, {12, 12}};  // odd and even either way
  constexpr int kZoom = 6;
  for (const auto [W, H] : sizes)
    for (const auto& ops : sequences) {
      const std::string what = std::to_string(W) + "x" + std::to_string(H) + " " + Name(ops);
      // Black and white in a pattern that no shift by a pixel or two in any direction maps
      // onto itself.
      const auto value = [](int x, int y) { return (x * 5 + y * 3) % 7 < 3 ? 1000 : 0; };
      TDibBase image;
      auto owned = std::make_unique<TPixelMap16>();
      PixelBuffer<std::int16_t> pixels(std::size_t(W) * std::size_t(H));
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) pixels[std::size_t(y * W + x)] = std::int16_t(value(x, y));
      owned->AttachPixels(std::move(pixels), W, 0, 0, H);
      TPixelMap16& map = *owned;
      image.pixelMap = std::move(owned);
      image.columns = W;
      image.rows = H;
      for (Op op : ops) {
        if (op == kCw) image.RotateClockwise();
        if (op == kCcw) image.RotateCounterClockwise();
        if (op == kH) image.FlipHorizontal();
        if (op == kV) image.FlipVertical();
      }
      // The whole turned image in view with margins on both sides.
      map.SetCenter(map.Width() / 2, map.Height() / 2);
      map.SetRememberedZooms(kZoom, kZoom);
      map.SetViewport(map.Width() * kZoom + 11, map.Height() * kZoom + 8, 2);
      map.SetWindowWidth(1000);
      map.SetWindowCenter(500);
      ASSERT_GT(map.MarginX(), 0) << what;
      Bitmap24 bitmap;
      bitmap.Resize(map.ViewportWidth(), map.ViewportHeight());
      map.Render(bitmap, kFileDicom, false);
      const ViewMapping view = image.Mapping();
      int wrong = 0;
      double paintedWhite = 0, paintedBlack = 0;
      int whites = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const PointD load{double(x), double(y)};
          const PointD grid = image.LoadToGrid(load);
          const int gx = int(grid.x), gy = int(grid.y);
          const PointD back = image.GridToLoad(grid);
          const PointD screen = view.ToScreen(x, y);
          const int sx = int(screen.x), sy = int(screen.y);
          // The middle of the square the pixel is painted on.
          const std::uint8_t* drawn = bitmap.Pixel(sx + kZoom / 2, sy + kZoom / 2);
          const bool ok = grid.x == gx && grid.y == gy && map.PixelAt(gx, gy) == value(x, y) &&
                          back.x == x && back.y == y && screen.x == sx && screen.y == sy &&
                          map.ScreenToImage(sx, sy) == ImagePoint{gx, gy} &&
                          map.ScreenToImage(sx + kZoom - 1, sy + kZoom - 1) == ImagePoint{gx, gy};
          // The renderer smooths a lone pixel into its neighbours, so its square is compared
          // as a whole: the white pixels' squares against the black ones'.
          (value(x, y) ? paintedWhite : paintedBlack) += drawn[1];
          whites += value(x, y) > 0;
          if (!ok && wrong++ < 3)
            ADD_FAILURE() << what << ": load pixel " << x << "," << y << " -> grid " << grid.x
                          << "," << grid.y << " -> load " << back.x << "," << back.y << "; screen "
                          << screen.x << "," << screen.y << " value " << map.PixelAt(gx, gy)
                          << " screen->grid " << map.ScreenToImage(sx, sy).x << ","
                          << map.ScreenToImage(sx, sy).y;
        }
      EXPECT_EQ(wrong, 0) << what;
      const double white = paintedWhite / whites, black = paintedBlack / (W * H - whites);
      EXPECT_GT(white - black, 100)
          << what << ": squares of white pixels " << white << ", of black ones " << black;
    }
}

}  // namespace
}  // namespace lumora
