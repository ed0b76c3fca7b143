// The list view under both browses: a report-style list view with owner
// data (it asks for the cells of the rows it shows, and holds none itself),
// colours per column, black column and row dividers (the column dividers
// down to the bottom of the view, below the last row too), and a current
// cell that Left and Right move, highlighted alone instead of the row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit.h"
#include "ui/win32/win32.h"

namespace dbs::ui::win32 {

struct GridColumn {
  std::wstring header;
  int width = 0;  // pixels
  std::optional<ColorPair> colors;
};

class Grid {
 public:
  using CellFn = std::function<std::wstring(int64_t row, int column)>;

  // Makes `list` (a SysListView32 created from a template or by the caller)
  // the grid: report view, owner data, single selection.
  Grid(HWND list, CellFn cell, bool highlight_cell, bool full_height_dividers);
  ~Grid();
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;

  HWND hwnd() const { return list_; }
  void AddColumn(const GridColumn& column);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // The number of rows; the view keeps its current row where it can.
  void SetRowCount(int64_t rows);
  int64_t RowCount() const { return rows_; }
  // The current row (from 0), -1 when there is none.
  int64_t CurrentRow() const;
  void SetCurrentRow(int64_t row);
  int CurrentColumn() const { return column_; }
  // Pixel width of `text` in the view's font (or the header's).
  int TextWidth(const std::wstring& text) const;

  // The view's notifications (WM_NOTIFY to its parent); nullopt when the
  // grid leaves the message to the system.
  std::optional<LRESULT> OnNotify(NMHDR* hdr);

 private:
  LRESULT CustomDraw(NMLVCUSTOMDRAW* cd);
  void DrawDividers(HDC dc);
  void MoveColumn(int delta);

  HWND list_;
  CellFn cell_;
  bool highlight_cell_;
  bool full_height_;
  std::vector<GridColumn> columns_;
  int64_t rows_ = 0;
  int column_ = 0;
  HIMAGELIST rows_images_ = nullptr;
};

}  // namespace dbs::ui::win32
