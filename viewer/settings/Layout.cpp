/*
 * Handles cell geometry, the ImgWin<n> layout sections of the settings file and paging for a
 * viewer window. Every rectangle made here passes through EvenCell, so cell widths and heights
 * come out even. NavigateIndex derives the first shown index from the active one, so a page always
 * starts at a multiple of the cell count.
 */
#include "viewer/settings/Layout.h"

#include <algorithm>
#include <cstdio>

#include "platform/IniFile.h"

namespace lumora {

CellRect EvenCell(CellRect r) {
  // A 101-wide cell becomes 100 wide; the left and top edges never move.
  if (r.Width() % 2 != 0) --r.right;
  if (r.Height() % 2 != 0) --r.bottom;
  return r;
}

std::vector<CellRect> GridCells(int columns, int rows, int width, int height) {
  std::vector<CellRect> cells;
  if (columns < 1 || rows < 1) return cells;
  // Integer division: 1024 over 3 columns gives 341, which EvenCell trims to 340. The leftover
  // pixels at the right and bottom stay uncovered.
  const int cw = width / columns, ch = height / rows;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int left = j * cw, top = ch * i;
      cells.push_back(EvenCell({left, top, left + cw, top + ch}));
    }
  }
  return cells;
}

CellRect ScaleCell(const CellRect& cell, int width, int height, int referenceWidth,
                   int referenceHeight) {
  if (referenceWidth <= 0 || referenceHeight <= 0) return EvenCell(cell);
  const auto scale = [](int v, int size, int ref) {
    // The product is taken in long long so that a large coordinate times a large size cannot
    // overflow int before the division.
    return int(static_cast<long long>(v) * size / ref);
  };
  const int left = scale(cell.left, width, referenceWidth);
  const int top = scale(cell.top, height, referenceHeight);
  // Width is scaled on its own and added to the scaled left. For example, left 10 and width 101 at
  // reference 512 and size 768 give left 15 and width 151, made even to 150.
  const int w = scale(cell.Width(), width, referenceWidth);
  const int h = scale(cell.Height(), height, referenceHeight);
  return EvenCell({left, top, left + w, top + h});
}

std::string LayoutSection(int window) {
  return "ImgWin" + std::to_string(window);
}

namespace {
std::string CellKey(const char* name, int i) {
  return std::string(name) + "_" + std::to_string(i);
}
}  // namespace

LayoutSettings ReadLayoutSettings(const IniFile& ini, int window) {
  const std::string s = LayoutSection(window);
  LayoutSettings l;
  l.cellCount = ini.ReadInteger(s, "NumberOfImageBox", 0);
  // Without a stored layout the defaults stand, including columns, rows and window position.
  if (l.cellCount < 1) return l;
  // More cells than the window can hold would only be cut off later; keep the first ones.
  l.cellCount = std::min(l.cellCount, kMaxCells);
  for (int i = 0; i < l.cellCount; ++i) {
    // A missing cell key reads as {0,0,1,1}, which EvenCell turns into an empty cell at the
    // origin.
    l.cells.push_back(EvenCell({ini.ReadInteger(s, CellKey("BoxPosLeft", i), 0),
                                ini.ReadInteger(s, CellKey("BoxPosTop", i), 0),
                                ini.ReadInteger(s, CellKey("BoxPosRight", i), 1),
                                ini.ReadInteger(s, CellKey("BoxPosBottom", i), 1)}));
  }
  l.columns = ini.ReadInteger(s, "ColImageBox", 4);
  l.rows = ini.ReadInteger(s, "RawImageBox", 3);
  l.left = ini.ReadInteger(s, "DispPosLeft", 0);
  l.top = ini.ReadInteger(s, "DispPosTop", 0);
  l.right = ini.ReadInteger(s, "DispPosRight", 512);
  l.bottom = ini.ReadInteger(s, "DispPosBottom", 512);
  return l;
}

bool WriteLayoutSettings(IniFile& ini, int window, const LayoutSettings& l) {
  const std::string s = LayoutSection(window);
  bool ok = ini.WriteInteger(s, "NumberOfImageBox", l.cellCount);
  for (int i = 0; i < l.cellCount && i < int(l.cells.size()); ++i) {
    // The write comes before "&& ok" so that every key is still tried after one fails.
    ok = ini.WriteInteger(s, CellKey("BoxPosLeft", i), l.cells[i].left) && ok;
    ok = ini.WriteInteger(s, CellKey("BoxPosTop", i), l.cells[i].top) && ok;
    ok = ini.WriteInteger(s, CellKey("BoxPosRight", i), l.cells[i].right) && ok;
    ok = ini.WriteInteger(s, CellKey("BoxPosBottom", i), l.cells[i].bottom) && ok;
  }
  ok = ini.WriteInteger(s, "DispPosLeft", l.left) && ok;
  ok = ini.WriteInteger(s, "DispPosTop", l.top) && ok;
  ok = ini.WriteInteger(s, "DispPosRight", l.right) && ok;
  ok = ini.WriteInteger(s, "DispPosBottom", l.bottom) && ok;
  ok = ini.WriteInteger(s, "ColImageBox", l.columns) && ok;
  ok = ini.WriteInteger(s, "RawImageBox", l.rows) && ok;
  return ok;
}

PageState NavigateIndex(PageState st, NavigateKind kind, int count, int cellCount) {
  // The count is at least 1, so the page arithmetic below never divides by zero.
  cellCount = std::max(cellCount, 1);
  switch (kind) {
    case kFirst:
      st.active = 0;
      break;
    case kPrevious:
      if (st.active > 0) --st.active;
      break;
    case kNext:
      if (st.active + 1 < count) ++st.active;
      break;
    case kLast:
      st.active = count - 1;
      break;
    case kPageForward:
      // This moves a page only when a later page exists. With count 10 and 4 cells, active 5
      // (first 4) goes to 9 (first 8), and from there it stays.
      if (st.first + cellCount < count) st.active += cellCount;
      break;
    case kPageBack:
      if (st.first > 0) st.active -= cellCount;
      break;
    default:
      break;
  }
  st.active = count <= 0 ? 0 : std::clamp(st.active, 0, count - 1);
  // The incoming first is used only in the paging checks above; here it is recomputed as the start
  // of the page that holds active.
  st.first = (st.active / cellCount) * cellCount;
  return st;
}

std::string CounterText(const PageState& st, int count) {
  if (count <= 0) return "0/0";
  return std::to_string(st.active + 1) + "/" + std::to_string(count);
}

}  // namespace lumora
