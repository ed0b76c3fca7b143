/*
 * Runs a list view as a virtual report grid whose cell texts come on demand from the cell
 * callback. The current row is the list view's focused item, and column_ gives the current column
 * when single cells are highlighted. The list's notifications reach OnNotify, and its custom-draw
 * path paints the current cell or row and the column colours. After each paint, black row and
 * column dividers are drawn over the list.
 */
#include "ui/win32/grid.h"

#include <algorithm>
#include <cwchar>

namespace dbs::ui::win32 {

namespace {

// Keeps the low 24 bits as the COLORREF and drops the top byte.
COLORREF ColorOf(Rgb rgb) { return static_cast<COLORREF>(rgb & 0xFFFFFF); }

}  // namespace

Grid::Grid(HWND list, CellFn cell, bool highlight_cell, bool full_height_dividers)
    : list_(list), cell_(std::move(cell)), highlight_cell_(highlight_cell), full_height_(full_height_dividers) {
  LONG_PTR style = ::GetWindowLongPtrW(list_, GWL_STYLE);
  // Replaces the view type with report mode, and makes it owner-data so that texts come through
  // LVN_GETDISPINFOW.
  style = (style & ~static_cast<LONG_PTR>(LVS_TYPEMASK)) | LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS;
  ::SetWindowLongPtrW(list_, GWL_STYLE, style);
  // Full-row select is used only in row mode; in cell mode the grid paints the current cell
  // itself.
  DWORD ex = LVS_EX_DOUBLEBUFFER | (highlight_cell_ ? 0 : LVS_EX_FULLROWSELECT);
  ListView_SetExtendedListViewStyle(list_, ex);
  // Rows a little higher than the font, so that the divider under a row
  // leaves the descenders and underscores of its text alone. A list view
  // takes its row height from its small images: an image list of empty
  // images one pixel wide sets it.
  HDC dc = ::GetDC(list_);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(list_, WM_GETFONT, 0, 0)));
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(list_, dc);
  // For example, a font 16 pixels high gives rows 21 pixels high.
  rows_images_ = ImageList_Create(1, tm.tmHeight + 5, ILC_COLOR, 0, 1);
  ListView_SetImageList(list_, rows_images_, LVSIL_SMALL);
}

Grid::~Grid() {
  // The grid owns the image list and frees it here.
  if (rows_images_) ImageList_Destroy(rows_images_);
}

void Grid::AddColumn(const GridColumn& column) {
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
  c.fmt = LVCFMT_LEFT;
  c.cx = column.width;
  // Copied because pszText needs a writable buffer.
  std::wstring text = column.header;
  c.pszText = text.data();
  // Each column's subitem index is its position, so columns can only be appended.
  c.iSubItem = static_cast<int>(columns_.size());
  ::SendMessageW(list_, LVM_INSERTCOLUMNW, columns_.size(), reinterpret_cast<LPARAM>(&c));
  columns_.push_back(column);
}

void Grid::SetRowCount(int64_t rows) {
  int64_t cur = CurrentRow();
  // List view item counts are int, so the count is clamped to 0..INT32_MAX; for example, -5
  // becomes 0.
  rows_ = std::max<int64_t>(0, std::min<int64_t>(rows, INT32_MAX));
  ::SendMessageW(list_, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows_), LVSICF_NOSCROLL);
  // Keeps the current row inside the new range, for example row 9 with 5 rows becomes row 4. With
  // no current row, row 0 becomes current.
  if (rows_ > 0) SetCurrentRow(std::clamp<int64_t>(cur < 0 ? 0 : cur, 0, rows_ - 1));
  ::InvalidateRect(list_, nullptr, TRUE);
}

int64_t Grid::CurrentRow() const {
  if (rows_ == 0) return -1;
  // Gives -1 when no item has the focus.
  auto i = static_cast<int>(::SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  return i;
}

void Grid::SetCurrentRow(int64_t row) {
  if (rows_ == 0) return;
  auto r = static_cast<int>(std::clamp<int64_t>(row, 0, rows_ - 1));
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  LVITEMW it{};
  it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  it.state = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&it));
  ::SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(r), FALSE);
}

int Grid::TextWidth(const std::wstring& text) const {
  // Measures with the header's font when the list has a header, and with the list's own font
  // otherwise.
  HWND header = reinterpret_cast<HWND>(::SendMessageW(list_, LVM_GETHEADER, 0, 0));
  HWND w = header ? header : list_;
  HDC dc = ::GetDC(w);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(w, WM_GETFONT, 0, 0)));
  SIZE s{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s);
  ::SelectObject(dc, old);
  ::ReleaseDC(w, dc);
  return s.cx;
}

void Grid::MoveColumn(int delta) {
  if (columns_.empty()) return;
  // Stays within the columns, for example column 0 moved by -1 stays 0.
  column_ = std::clamp(column_ + delta, 0, ColumnCount() - 1);
  int64_t row = CurrentRow();
  // Repaints the current row so that the old and the new current cell both show their change.
  if (row >= 0) ::SendMessageW(list_, LVM_REDRAWITEMS, static_cast<WPARAM>(row), static_cast<LPARAM>(row));
  // Scrolls the current column into view.
  RECT r{};
  // LVM_GETSUBITEMRECT reads the subitem from top and the kind of rectangle from left.
  r.top = column_;
  r.left = LVIR_BOUNDS;
  if (row >= 0 && ::SendMessageW(list_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r))) {
    RECT client{};
    ::GetClientRect(list_, &client);
    // A cell cut off on the left scrolls by its negative left edge. A cell cut off on the right
    // scrolls by its overhang, but never past its own left edge. For example, left 300, right 420
    // and a client right of 380 give 40.
    int dx = r.left < 0 ? r.left : r.right > client.right ? std::min<int>(r.right - client.right, r.left) : 0;
    if (dx != 0) ::SendMessageW(list_, LVM_SCROLL, static_cast<WPARAM>(dx), 0);
  }
}

std::optional<LRESULT> Grid::OnNotify(NMHDR* hdr) {
  switch (hdr->code) {
    case LVN_GETDISPINFOW: {
      auto* di = reinterpret_cast<NMLVDISPINFOW*>(hdr);
      if ((di->item.mask & LVIF_TEXT) && di->item.pszText && di->item.cchTextMax > 0) {
        std::wstring s = cell_ ? cell_(di->item.iItem, di->item.iSubItem) : std::wstring();
        // The text is cut to leave room for the terminator, for example at most 259 characters
        // into a 260-character buffer.
        size_t n = std::min<size_t>(s.size(), static_cast<size_t>(di->item.cchTextMax - 1));
        std::wmemcpy(di->item.pszText, s.data(), n);
        di->item.pszText[n] = L'\0';
      }
      return 0;
    }
    case LVN_KEYDOWN: {
      auto* kd = reinterpret_cast<NMLVKEYDOWN*>(hdr);
      // Left and Right change the column only in cell mode, and the key is reported as not
      // handled.
      if (highlight_cell_ && (kd->wVKey == VK_LEFT || kd->wVKey == VK_RIGHT)) MoveColumn(kd->wVKey == VK_LEFT ? -1 : 1);
      return std::nullopt;
    }
    case NM_CLICK: {
      // A click makes the clicked cell current.
      auto* ia = reinterpret_cast<NMITEMACTIVATE*>(hdr);
      LVHITTESTINFO hit{};
      hit.pt = ia->ptAction;
      // A click outside every item, or outside every column, leaves the current column as it is.
      if (::SendMessageW(list_, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)) >= 0 && hit.iSubItem >= 0) {
        column_ = hit.iSubItem;
        ::InvalidateRect(list_, nullptr, FALSE);
      }
      return std::nullopt;
    }
    case NM_CUSTOMDRAW:
      return CustomDraw(reinterpret_cast<NMLVCUSTOMDRAW*>(hdr));
    default:
      return std::nullopt;
  }
}

LRESULT Grid::CustomDraw(NMLVCUSTOMDRAW* cd) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // Asks for a notification per item and one after the whole list is painted.
      return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const auto row = static_cast<int64_t>(cd->nmcd.dwItemSpec);
      const int col = cd->iSubItem;
      // In row mode every cell of the current row counts as current; in cell mode only the cell in
      // column_ does.
      const bool current = row == CurrentRow() && (!highlight_cell_ || col == column_);
      // The system would highlight the row's first cell; the grid paints the
      // current cell (or row) itself.
      cd->nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);
      if (current) {
        const bool focused = ::GetFocus() == list_;
        cd->clrText = ::GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        // Without the focus, the current cell is marked with the button face colour instead of the
        // highlight colour.
        cd->clrTextBk = ::GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
      } else if (col >= 0 && col < ColumnCount() && columns_[static_cast<size_t>(col)].colors) {
        cd->clrText = ColorOf(columns_[static_cast<size_t>(col)].colors->text);
        cd->clrTextBk = ColorOf(columns_[static_cast<size_t>(col)].colors->background);
      } else {
        cd->clrText = ::GetSysColor(COLOR_WINDOWTEXT);
        cd->clrTextBk = ::GetSysColor(COLOR_WINDOW);
      }
      // Tells the list view to use the colours set above.
      return CDRF_NEWFONT;
    }
    case CDDS_POSTPAINT:
      // Drawn after the list has painted, so the lines lie over the cells.
      DrawDividers(cd->nmcd.hdc);
      return CDRF_DODEFAULT;
    default:
      return CDRF_DODEFAULT;
  }
}

void Grid::DrawDividers(HDC dc) {
  RECT client{};
  ::GetClientRect(list_, &client);
  HWND header = reinterpret_cast<HWND>(::SendMessageW(list_, LVM_GETHEADER, 0, 0));
  RECT hr{};
  if (header) ::GetWindowRect(header, &hr);
  // Lines start below the header, whose height comes from its window rectangle.
  const int top = header ? hr.bottom - hr.top : 0;
  int bottom = client.bottom;
  const int first = static_cast<int>(::SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
  const int per_page = static_cast<int>(::SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0));
  HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ old = ::SelectObject(dc, pen);
  // Row dividers under each row shown.
  int last_bottom = top;
  // One row past the page is included so that a partly shown last row also gets its divider.
  for (int i = first; i < first + per_page + 1 && i < rows_; ++i) {
    RECT r{};
    r.left = LVIR_BOUNDS;
    if (!::SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) break;
    ::MoveToEx(dc, client.left, r.bottom - 1, nullptr);
    ::LineTo(dc, client.right, r.bottom - 1);
    last_bottom = r.bottom;
  }
  // Without full-height dividers, the column lines end under the last row drawn; with no rows they
  // have no length.
  if (!full_height_) bottom = last_bottom;
  // Column dividers at the right edge of each column.
  const int scroll = ::GetScrollPos(list_, SB_HORZ);
  // Starting at the negative scroll position makes the lines follow horizontal scrolling, for
  // example widths 100 and 80 with no scroll give lines at x 99 and 179.
  int x = -scroll;
  for (int c = 0; c < ColumnCount(); ++c) {
    x += static_cast<int>(::SendMessageW(list_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    ::MoveToEx(dc, x - 1, top, nullptr);
    ::LineTo(dc, x - 1, bottom);
  }
  ::SelectObject(dc, old);
  ::DeleteObject(pen);
}

}  // namespace dbs::ui::win32
