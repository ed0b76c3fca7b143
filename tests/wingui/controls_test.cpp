// The Win32 toolkit's dialogs and controls on a real (virtual) screen: the
// main dialog from the template "INDEX" with its lists, meter, mode
// selector and button bar; a record browse over a million rows; the tag
// report; list boxes and push buttons.
#include <windows.h>

#include "app/program_state.h"
#include "tests/wingui/wingui_test_util.h"
#include "ui/layout.h"
#include "ui/main_window.h"
#include "ui/win32/win32_dialog.h"

namespace dbs::test {
namespace {

class ControlsTest : public WinGuiTest {};

// Turns each four-column row of the program's table list into four Char values.
ui::Rows TableList() {
  ui::Rows rows;
  for (const app::TableListRow& r : app::TableListRows())
    rows.push_back({Value::Char(r[0]), Value::Char(r[1]), Value::Char(r[2]), Value::Char(r[3])});
  return rows;
}

// Asks the list view for the text of one cell, at most 511 characters. For the record browses
// below, this call is what makes the list ask for the row.
std::wstring ItemText(HWND list, int row, int col) {
  wchar_t buf[512] = {};
  LVITEMW it{};
  it.iSubItem = col;
  it.pszText = buf;
  it.cchTextMax = 512;
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
  return buf;
}

std::wstring HeaderText(HWND list, int col) {
  wchar_t buf[256] = {};
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT;
  c.pszText = buf;
  c.cchTextMax = 256;
  ::SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c));
  return buf;
}

TEST_F(ControlsTest, MainDialogFromTheTemplateBoundToTheProgramState) {
  ui::Rows tables = TableList();
  ui::Rows fields = {{Value::Char("ARCHIV_NR"), Value::Char("C"), Value::Integer(10), Value::Integer(0)}};
  int mode = 1;
  std::vector<int> rows_seen;
  std::vector<int> pressed;
  ui::MainDialogBindings b;
  b.table_rows = &tables;
  b.field_rows = &fields;
  b.get_mode = [&] { return mode; };
  b.set_mode = [&](int m) { mode = m; };
  b.get_percent = [] { return 40.0; };
  b.on_table_row = [&](int row) { rows_seen.push_back(row); };
  // `i` is captured by value, so each button records its own 1-based number.
  for (int i = 0; i < 7; ++i) b.buttons[static_cast<size_t>(i)] = [&pressed, i] { pressed.push_back(i + 1); };
  ui::MainDialog main(*toolkit_, b);
  auto& dialog = static_cast<ui::win32::Win32Dialog&>(main.dialog());
  HWND d = dialog.hwnd();
  ASSERT_NE(d, nullptr);

  // The template's controls at their places in dialog units, moved with the
  // edges they are tied to where the dialog had to be fitted to the screen.
  RECT shown{};
  ::GetClientRect(d, &shown);
  const SIZE design = dialog.design_size();
  // The template's size in dialog units. Mapped to pixels, it must equal the design size that
  // anchoring starts from.
  RECT whole{0, 0, 667, 412};
  ::MapDialogRect(d, &whole);
  EXPECT_EQ(design.cx, whole.right);
  EXPECT_EQ(design.cy, whole.bottom);
  using namespace ui::anchor;
  // Each entry is the control id, then x, y, width and height in dialog units, then the edges it
  // is tied to. 110 stretches both ways, 120 keeps its width on the right, 130 keeps its height at
  // the bottom, and 140 and 141 follow the bottom right corner.
  for (auto [id, x, y, w, h, anchors] :
       {std::array<int, 6>{110, 4, 5, 457, 379, static_cast<int>(kAll)},
        {120, 466, 5, 156, 379, static_cast<int>(kTop | kBottom | kRight)},
        {130, 4, 391, 457, 14, static_cast<int>(kLeft | kRight | kBottom)},
        {140, 499, 393, 41, 12, static_cast<int>(kRight | kBottom)},
        {141, 544, 393, 45, 12, static_cast<int>(kRight | kBottom)}}) {
    HWND c = ::GetDlgItem(d, id);
    ASSERT_NE(c, nullptr) << id;
    // The dialog manager turns position and size into pixels each by itself.
    RECT du{x, y, w, h};
    ::MapDialogRect(d, &du);
    // Where the control should be once it has moved from the design size to the client size
    // actually shown.
    ui::PixelRect want = ui::Anchored({du.left, du.top, du.right, du.bottom},
                                      {design.cx, design.cy}, {shown.right, shown.bottom}, static_cast<unsigned>(anchors));
    RECT at = ClientOf(d, c);
    EXPECT_EQ(at.left, want.x) << id;
    EXPECT_EQ(at.top, want.y) << id;
    EXPECT_EQ(at.right - at.left, want.width) << id;
    EXPECT_EQ(at.bottom - at.top, want.height) << id;
  }
  // On a screen of 1024 x 768 the whole dialog is on the screen.
  RECT outer{};
  ::GetWindowRect(d, &outer);
  EXPECT_LE(outer.right - outer.left, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_LE(outer.bottom - outer.top, ::GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(TextOf(d), W1252(ui::kMainDialogCaption));
  HWND list = ::GetDlgItem(d, 110);
  // The header keeps the padding spaces of its text.
  EXPECT_EQ(HeaderText(list, 0), L"Datenbank / Index                  ");
  EXPECT_EQ(ItemText(list, 3, 0), L"1)  PRODUKT.DBF ");
  EXPECT_EQ(ItemText(list, 4, 3), L"INDEX");
  // The field list's third column shows Integer(10) as "10".
  EXPECT_EQ(ItemText(::GetDlgItem(d, 120), 0, 2), L"10");

  Picture picture;
  int step = 0;
  // One step on each call. A step returns false so that the messages it posted are handled before
  // the next step runs.
  Watcher w([&] {
    if (!::IsWindowVisible(d)) return false;
    ui::ButtonBar* bar = main.bar();
    auto* wbar = static_cast<ui::win32::Win32ButtonBar*>(bar);
    switch (step++) {
      case 0: {
        // Docked at the right edge, button 7 hidden without a gap.
        RECT client{};
        ::GetClientRect(d, &client);
        RECT at = ClientOf(d, wbar->hwnd());
        EXPECT_EQ(at.right, client.right);
        EXPECT_FALSE(bar->ButtonVisible(7));
        RECT b6 = ClientOf(d, wbar->button(6)), b8 = ClientOf(d, wbar->button(8));
        // Button 7 is hidden, so button 8 starts right where button 6 ends.
        EXPECT_EQ(b8.top, b6.bottom);
        EXPECT_EQ(b8.right - b8.left, 55);
        EXPECT_EQ(b8.bottom - b8.top, 85);
        // Down the list by keys: rows 2 to 4.
        for (int i = 0; i < 3; ++i) ::PostMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
        return false;
      }
      case 1:
        // After this press the mode must be 2, where it began as 1.
        Press(::GetDlgItem(d, 141));
        return false;
      case 2:
        Press(wbar->button(1));
        // Alt+F: the underlined letter of "&Feld Infos".
        ::PostMessageW(d, WM_SYSCHAR, L'f', 1 << 29);
        return false;
      case 3: {
        // Smaller by 100 x 50 pixels: the table list gives up the width and
        // the height, the field list moves left and gives up height, the
        // meter stays below them, the bar stays docked at the right edge.
        RECT before110 = ClientOf(d, list), before120 = ClientOf(d, ::GetDlgItem(d, 120));
        RECT before130 = ClientOf(d, ::GetDlgItem(d, 130)), win{};
        ::GetWindowRect(d, &win);
        ::SetWindowPos(d, nullptr, 0, 0, win.right - win.left - 100, win.bottom - win.top - 50,
                       SWP_NOMOVE | SWP_NOZORDER);
        RECT after110 = ClientOf(d, list), after120 = ClientOf(d, ::GetDlgItem(d, 120));
        RECT after130 = ClientOf(d, ::GetDlgItem(d, 130)), client{};
        ::GetClientRect(d, &client);
        EXPECT_EQ(after110.right - after110.left, before110.right - before110.left - 100);
        EXPECT_EQ(after110.bottom - after110.top, before110.bottom - before110.top - 50);
        EXPECT_EQ(after120.left, before120.left - 100);
        EXPECT_EQ(after120.bottom - after120.top, before120.bottom - before120.top - 50);
        EXPECT_EQ(after130.top, before130.top - 50);
        EXPECT_EQ(ClientOf(d, wbar->hwnd()).right, client.right);
        ::SetWindowPos(d, nullptr, 0, 0, win.right - win.left, win.bottom - win.top, SWP_NOMOVE | SWP_NOZORDER);
        return false;
      }
      case 4:
        picture = Shoot(d);
        Press(wbar->button(8));  // "Ende" closes the dialog
        return true;
      default:
        return true;
    }
  });
  main.Run();
  EXPECT_TRUE(w.done());
  // Three Down keys from row 1 select rows 2, 3 and 4, one callback each.
  EXPECT_EQ(rows_seen, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(main.mode().Shown(), 2);
  EXPECT_EQ(pressed, (std::vector<int>{1, 6}));
  EXPECT_EQ(main.table_list().CurrentRow(), 4);
  ASSERT_FALSE(picture.empty());
  // The first columns' colours: white on green (table list and field list);
  // the table list's narrower view scrolls sideways to the others.
  EXPECT_TRUE(picture.Has(RGB(0, 128, 0)));
  EXPECT_TRUE(picture.Has(RGB(255, 255, 255)));
  Keep(picture, "main_dialog");
}

// A source of `rows` numbered rows that counts what is read.
struct CountingSource {
  int64_t rows;
  int64_t pos = 0;
  int64_t lines = 0;
  int64_t moves = 0;
  ui::RecordSource Make() {
    ui::RecordSource s;
    s.headers = {"NUMMER", "NAME"};
    s.line = [this] {
      ++lines;
      return std::vector<std::string>{std::to_string(pos + 1), "Name " + std::to_string(pos + 1)};
    };
    s.go_top = [this] { pos = 0; };
    s.go_bottom = [this] { pos = rows - 1; };
    s.skip = [this](int64_t n) {
      int64_t to = std::clamp<int64_t>(pos + n, 0, rows - 1);
      int64_t moved = to - pos;
      moves += moved < 0 ? -moved : moved;
      pos = to;
      return moved;
    };
    s.row_count = [this] { return rows; };
    return s;
  }
};

TEST_F(ControlsTest, RecordBrowseReadsOnlyAWindowOfAMillionRows) {
  CountingSource source{1000000};
  ui::DialogSpec spec;
  spec.rect = ui::Rect::TextSpan(2, 2, 24, 80);
  spec.caption = "Index Test";
  auto dialog = toolkit_->NewDialog(spec);
  ui::RecordBrowseSpec rb;
  rb.rect = ui::Rect::TextAt(0.5, 0.5, 600, 300);
  rb.source = source.Make();
  auto* browse = static_cast<ui::win32::Win32RecordBrowse*>(dialog->AddRecordBrowse(rb));
  HWND list = browse->hwnd();
  // The list reports every row at once, though only the rows it shows are read.
  EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1000000);
  std::wstring last_row, first_row;
  Picture picture;
  int step = 0;
  Watcher w([&] {
    HWND d = static_cast<ui::win32::Win32Dialog&>(*dialog).hwnd();
    if (!::IsWindowVisible(d)) return false;
    switch (step++) {
      case 0:
        ::UpdateWindow(list);
        first_row = ItemText(list, 0, 1);
        picture = Shoot(d);
        // To the end of the table, as Ctrl+End does.
        ::PostMessageW(list, WM_KEYDOWN, VK_END, 0);
        return false;
      case 1:
        ::UpdateWindow(list);
        // Row 999999 counted from 0 is the millionth row, so its text is "Name 1000000".
        last_row = ItemText(list, 999999, 1);
        dialog->End();
        return true;
      default:
        return true;
    }
  });
  dialog->Activate();
  EXPECT_EQ(first_row, L"Name 1");
  EXPECT_EQ(last_row, L"Name 1000000");
  // A few blocks read, none walked: the end is reached from the bottom.
  EXPECT_LE(browse->reads().lines, 8 * ui::RecordWindow::kBlock);
  EXPECT_EQ(source.lines, browse->reads().lines);
  // The source's total walking stays within eight blocks, so the jump to the end is made by
  // go_bottom and not by skipping.
  EXPECT_LE(source.moves, 8 * ui::RecordWindow::kBlock);
  ASSERT_FALSE(picture.empty());
  Keep(picture, "record_browse");
}

TEST_F(ControlsTest, RecordBrowseMeetsTheEndEarly) {
  CountingSource source{150};
  ui::RecordSource s = source.Make();
  // The count claims 1000 rows while only 150 exist. With no go_bottom, the real end can only be
  // found by skipping.
  s.row_count = [] { return 1000; };  // more than there are
  s.go_bottom = nullptr;              // found only by walking down
  ui::DialogSpec spec;
  spec.rect = ui::Rect::TextSpan(2, 2, 24, 80);
  spec.caption = "Kurz";
  auto dialog = toolkit_->NewDialog(spec);
  auto* browse = static_cast<ui::win32::Win32RecordBrowse*>(dialog->AddRecordBrowse({ui::Rect::TextAt(0.5, 0.5, 600, 300), s, nullptr}));
  HWND list = browse->hwnd();
  std::wstring past_the_end = L"?";
  Watcher w([&] {
    // "?" marks the first call. No real cell text is "?", and the cell past the end reads as
    // empty.
    if (past_the_end == L"?") {
      // Reading row 900 finds the source's end.
      past_the_end = ItemText(list, 900, 0);
      return false;
    }
    // The view is told through the message queue.
    if (::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) != 150) return false;
    dialog->End();
    return true;
  });
  dialog->Activate();
  EXPECT_EQ(past_the_end, L"");
  EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 150);
  // The last real row, counted from 0, keeps its text after the count shrinks.
  EXPECT_EQ(ItemText(list, 149, 1), L"Name 150");
}

TEST_F(ControlsTest, TagReportWithPushButtonAndHorizontalScroll) {
  ui::DialogSpec spec;
  spec.rect = ui::Rect::TextSpan(2, 2, 20, 105);
  spec.caption = "Informationen und Strukturaufbau der FOXPRO-CDX-Indexdateien";
  auto dialog = toolkit_->NewDialog(spec);
  ui::Rows rows;
  const char* tags[][3] = {{"FAKT1", "UPPER(archiv_nr) + DESCEND(STR(jahrgang)) ", "UNIQUE"},
                           {"FAKT2", "UPPER(archiv_nr) + DESCEND(STR(jahrgang)) ", " "},
                           {"FAKT3", "STR(jahrgang) + rechng_nr + archiv_nr", "UNIQUE"}};
  for (int i = 0; i < 3; ++i)
    rows.push_back({Value::Char(std::to_string(i + 1)), Value::Char("FAKTURA"), Value::Char(tags[i][0]),
                    Value::Char(tags[i][1]), Value::Char(tags[i][2]), Value::Char(""), Value::Char("AUF")});
  ui::ArrayBrowseSpec b;
  b.rect = ui::Rect::TextAt(0.5, 0.5, 400, 100);
  b.rows = &rows;
  b.horizontal_scroll = true;
  // Each column has a title and a width. Together the widths are wider than the browse's rect of
  // 400, which is what the horizontal scroll is for.
  b.columns = {{"Order", 40, {}},  {"Prim.-Index", 70, {}}, {"Sec.-Index", 70, {}}, {"Ausdruck", 300, {}},
               {"Gleich", 52, {}}, {"Bedingung", 190, {}},  {"Auf / Ab", 60, {}}};
  ui::ArrayBrowse* browse = dialog->AddArrayBrowse(b);
  int ended = 0;
  dialog->AddPushButton({ui::Rect::TextAt(6.3, 25, 80, 18), "&Ende", [&] {
                           ++ended;
                           dialog->End();
                         }, false});
  Picture picture;
  Watcher w([&] {
    HWND d = static_cast<ui::win32::Win32Dialog&>(*dialog).hwnd();
    if (!::IsWindowVisible(d)) return false;
    picture = Shoot(d);
    Press(ChildWithText(d, L"&Ende", L"Button"));
    return true;
  });
  // Runs once the dialog is up and moves the browse to row 2. The end button then ends the dialog
  // exactly once.
  dialog->Activate([&] { browse->GoToRow(2); });
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(browse->CurrentRow(), 2);
  ASSERT_FALSE(picture.empty());
  Keep(picture, "tag_report");
}

TEST_F(ControlsTest, ListBoxFollowsItsVariable) {
  std::vector<std::string> items = {"Erste Zeile", "Zweite Zeile", "Dritte \xC4nderung"};
  // The variable counts from 1, so 2 selects index 1 in the list box, as LB_GETCURSEL shows.
  int selection = 2;
  int doubled = 0;
  ui::DialogSpec spec;
  spec.rect = ui::Rect::TextSpan(2, 2, 14, 50);
  spec.caption = "Hilfe";
  auto dialog = toolkit_->NewDialog(spec);
  ui::ListBox* lb = dialog->AddListBox({ui::Rect::TextSpan(0.5, 0.5, 8, 40), &items, &selection, [&] { ++doubled; }});
  HWND h = static_cast<ui::win32::Win32ListBox*>(lb)->hwnd();
  EXPECT_EQ(::SendMessageW(h, LB_GETCURSEL, 0, 0), 1);
  wchar_t buf[64] = {};
  ::SendMessageW(h, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::wstring(buf), W1252("Dritte \xC4nderung"));
  // Select writes the new row back to the bound variable.
  lb->Select(3);
  EXPECT_EQ(selection, 3);
  Watcher w([&] {
    ::SendMessageW(h, LB_SETCURSEL, 0, 0);
    ::PostMessageW(::GetParent(h), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(h), LBN_SELCHANGE), reinterpret_cast<LPARAM>(h));
    ::PostMessageW(::GetParent(h), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(h), LBN_DBLCLK), reinterpret_cast<LPARAM>(h));
    ::PostMessageW(::GetParent(h), WM_CLOSE, 0, 0);
    return true;
  });
  dialog->Activate();
  EXPECT_EQ(selection, 1);
  EXPECT_EQ(doubled, 1);
}

}  // namespace
}  // namespace dbs::test
