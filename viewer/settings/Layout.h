// Cell geometry and paging arithmetic of a viewer window, kept free of widgets so that the
// rules can be checked on their own.
#pragma once

#include <string>
#include <vector>

namespace lumora {

class IniFile;

// A cell rectangle (left, top, right, bottom) in layout units.
struct CellRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const CellRect&) const = default;
};

constexpr int kMaxCells = 36;

// Makes an odd width or height even by pulling in the right or bottom edge.
CellRect EvenCell(CellRect r);
// The regular grid over a width x height area, cell i*columns+j in row i, column j.
std::vector<CellRect> GridCells(int columns, int rows, int width, int height);
// Where a cell laid out for the reference size goes in an area of the given size.
CellRect ScaleCell(const CellRect& cell, int width, int height, int referenceWidth,
                   int referenceHeight);

// The layout section "ImgWin<n>" of the settings file.
struct LayoutSettings {
  int cellCount = 0;  // < 1: no stored layout, use the default 4 x 3 grid
  std::vector<CellRect> cells;
  int columns = 4, rows = 3;
  int left = 0, top = 0, right = 512, bottom = 512;  // window position and client extent
};
std::string LayoutSection(int window);
LayoutSettings ReadLayoutSettings(const IniFile& ini, int window);
// False when any key could not be written.
bool WriteLayoutSettings(IniFile& ini, int window, const LayoutSettings& layout);

// Paging: the active index and the index shown in the first cell.
struct PageState {
  int active = 0;
  int first = 0;
  bool operator==(const PageState&) const = default;
};
enum NavigateKind { kRefresh = 0, kFirst, kPrevious, kNext, kLast, kPageForward, kPageBack };
PageState NavigateIndex(PageState state, NavigateKind kind, int count, int cellCount);
// "active+1/count", or "0/0" for an empty window.
std::string CounterText(const PageState& state, int count);

}  // namespace lumora
