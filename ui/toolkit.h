// The user-interface toolkit as the other layers see it: message boxes,
// progress box, wait and run boxes, the hourglass cursor, dispatching of
// pending window messages, dialogs with their controls, and the error
// dialog. One implementation is current for the whole program
// (SetToolkit/GetToolkit); the desktop program installs its GUI toolkit,
// tests a scripted one, command-line tools the console one.
//
// All texts are Windows-1252 bytes, like every other text of the program;
// an implementation converts them for display. Line breaks are CR LF.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/value.h"

namespace dbs::ui {

// ---------------------------------------------------------------- boxes

// The kinds of modal box, for implementations that record or style them.
enum class BoxKind {
  kAlert,    // MSGALERT: warning box with OK
  kNMsgBox,  // NMSGBOX: warning box with OK
  kInfo,     // MSGINFO: information box with OK
  kStop,     // MSGSTOP: stop box with OK
  kYesNo,    // MSGYESNO
  kWait,     // MSGWAIT: shown for some seconds
  kRun,      // MSGRUN: shown while an action runs
  kMeter,    // MSGMETER: progress box
};

// The text line of a progress box.
class TextLine {
 public:
  virtual ~TextLine() = default;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
};

// A meter: a bar that shows a position out of a total. A meter bound to a
// program variable shows that variable's value on Refresh().
class Meter {
 public:
  virtual ~Meter() = default;
  virtual void SetTotal(double total) = 0;
  virtual double Total() const = 0;
  virtual void Set(double position) = 0;
  virtual double Position() const = 0;
  virtual void Refresh() = 0;
};

// The progress box itself, as handed to its action.
class ProgressBox {
 public:
  virtual ~ProgressBox() = default;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
};

// The action of a progress box. `end` is the box's end flag: the Cancel
// button sets it; the action reads it (typically after SYSREFRESH) and
// returns when it is set.
using MeterAction = std::function<void(Meter& meter, TextLine& text, ProgressBox& box, bool& end)>;

// ---------------------------------------------------------------- layout

// Units of positions and sizes: pixels, text rows/columns of the dialog's
// font, or dialog template units.
enum class Unit { kPixel, kText, kDialog };

struct Rect {
  double top = 0;
  double left = 0;
  double width = 0;
  double height = 0;
  Unit pos_unit = Unit::kPixel;
  Unit size_unit = Unit::kPixel;

  static Rect Pixels(double top, double left, double width, double height) {
    return {top, left, width, height, Unit::kPixel, Unit::kPixel};
  }
  // A rectangle spanning text rows top..bottom and columns left..right.
  static Rect TextSpan(double top, double left, double bottom, double right) {
    return {top, left, right - left, bottom - top, Unit::kText, Unit::kText};
  }
  // At a text row and column, sized in pixels.
  static Rect TextAt(double row, double col, double width_px, double height_px) {
    return {row, col, width_px, height_px, Unit::kText, Unit::kPixel};
  }
};

// Windows RGB value (0x00BBGGRR): 16777215 white, 32768 green, 128 dark
// red, 8388608 dark blue.
using Rgb = uint32_t;
struct ColorPair {
  Rgb text = 0;
  Rgb background = 16777215;
};

// ---------------------------------------------------------------- controls

class Control {
 public:
  virtual ~Control() = default;
  virtual void Refresh() = 0;
  virtual void SetFocus() = 0;
  virtual void Move(const Rect& rect) = 0;
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
};

// Two or more radio buttons of a template bound to a number (1, 2, ...)
// through get/set callbacks. A click sets the number and refreshes.
struct RadioGroupSpec {
  std::vector<int> ids;  // template control ids, for values 1, 2, ...
  std::function<int()> get;
  std::function<void(int)> set;
};

class RadioGroup : public Control {
 public:
  // The value as the buttons show it since the last refresh.
  virtual int Shown() const = 0;
};

using Rows = std::vector<std::vector<Value>>;

struct BrowseColumn {
  std::string header;
  int width_px = 0;                 // 0: wide enough for the header
  std::optional<ColorPair> colors;  // nullopt: the default colours
  bool fit_cells = false;           // wider where a cell needs it, so that no text is cut off
};

// A browse over rows of values bound to a program variable: the browse
// reads `*rows` each time it draws, so the program may refill the variable
// and call Refresh().
struct ArrayBrowseSpec {
  int id = 0;   // template control id; 0: placed at `rect`
  Rect rect;
  const Rows* rows = nullptr;
  std::vector<BrowseColumn> columns;
  bool highlight_cell = true;        // the current cell, not the whole row
  bool horizontal_scroll = false;
  bool full_height_dividers = true;  // column dividers down the whole height
  std::function<void()> on_change;   // the current row changed
};

class ArrayBrowse : public Control {
 public:
  // Number (from 1) of the current row; 0 when there are no rows.
  virtual int CurrentRow() const = 0;
  // Makes `row` current (clamped to the rows) and runs the change callback.
  virtual void GoToRow(int row) = 0;
};

// A browse of records: over the current work area (one column per field,
// in field order, headed by the field names, rows in the controlling
// order), or over any source through callbacks.
struct RecordSource {
  std::vector<std::string> headers;
  std::function<std::vector<std::string>()> line;  // the cells of the current row
  std::function<void()> go_top;
  std::function<void()> go_bottom;
  std::function<int64_t(int64_t)> skip;  // moves by n, returns how far it moved
  std::function<int64_t()> row_count;
};

struct RecordBrowseSpec {
  Rect rect;
  std::optional<RecordSource> source;  // nullopt: the current work area
  std::function<void(int column)> on_header_click;
};

class RecordBrowse : public Control {};

// Docked at the right edge of its dialog.
struct BarButton {
  std::string bitmap;   // resource name
  std::string caption;  // one or two lines (CR LF)
  std::function<void()> action;
};

struct ButtonBarSpec {
  int button_width = 55;
  int button_height = 85;
  bool three_d = true;
  std::vector<BarButton> buttons;
};

class ButtonBar : public Control {
 public:
  virtual int Count() const = 0;
  virtual void HideButton(int index) = 0;  // from 1
  virtual bool ButtonVisible(int index) const = 0;
};

struct StaticTextSpec {
  Rect rect;
  std::string text;
  bool centred = false;
  bool no_prefix = false;  // "&" shown as it is, no accelerator
};

class StaticText : public Control {
 public:
  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
};

struct PushButtonSpec {
  Rect rect;
  std::string caption;  // "&" marks the accelerator
  std::function<void()> action;
  bool is_default = false;
};

class PushButton : public Control {};

// A list of strings bound to a selection variable (from 1).
struct ListBoxSpec {
  Rect rect;
  const std::vector<std::string>* items = nullptr;
  int* selection = nullptr;
  std::function<void()> on_double_click;
};

class ListBox : public Control {
 public:
  virtual int Selection() const = 0;
  virtual void Select(int index) = 0;
};

struct FontSpec {
  std::string face;  // "" : the system's dialog font
  int height = 0;    // Windows font height (negative: character height)
};

// A bitmap from the resources drawn at a pixel position whenever the
// dialog paints.
struct BitmapSpec {
  std::string resource;
  int x = 0;
  int y = 0;
};

// A modal dialog: from a resource template by name, or at a rectangle with a
// caption.
struct DialogSpec {
  std::string resource;  // template name, e.g. "INDEX"; "" : placed at `rect`
  Rect rect;
  std::string caption;
  std::optional<FontSpec> font;
  // The user can resize it. Every dialog starts no larger than the screen.
  bool resizable = false;
  bool centred = true;
};

class Dialog {
 public:
  virtual ~Dialog() = default;

  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string Caption() const = 0;

  // Controls; the dialog owns them, the pointers live as long as it does.
  virtual RadioGroup* AddRadioGroup(const RadioGroupSpec& spec) = 0;
  virtual ArrayBrowse* AddArrayBrowse(const ArrayBrowseSpec& spec) = 0;
  virtual RecordBrowse* AddRecordBrowse(const RecordBrowseSpec& spec) = 0;
  // A meter bound to a variable through `get`, placed on template control
  // `id` (0: at `rect`).
  virtual Meter* AddMeter(int id, const Rect& rect, std::function<double()> get, double total) = 0;
  virtual ButtonBar* AddButtonBar(const ButtonBarSpec& spec) = 0;
  virtual StaticText* AddStaticText(const StaticTextSpec& spec) = 0;
  virtual PushButton* AddPushButton(const PushButtonSpec& spec) = 0;
  virtual ListBox* AddListBox(const ListBoxSpec& spec) = 0;
  virtual void AddBitmap(const BitmapSpec& spec) = 0;

  // Runs on every resize with the new client size in pixels, and once when
  // the dialog is shown.
  virtual void OnResize(std::function<void(int width, int height)> fn) = 0;
  // Ties the template control `id` to edges of the dialog (ui::anchor, see
  // ui/layout.h): when the dialog is resized, the control keeps its
  // distances to those edges, growing between two opposite ones.
  virtual void Anchor(int id, unsigned anchors) = 0;

  // Shows the dialog modally and returns when it has been closed;
  // `on_start` runs once when it is shown.
  virtual void Activate(std::function<void()> on_start = nullptr) = 0;
  // Closes the dialog (its end operation).
  virtual void End() = 0;
  virtual bool Active() const = 0;
};

// ---------------------------------------------------------------- error dialog

enum class ErrorChoice { kNone, kRetry, kDefault };

// Where a button of the error dialog's button row stands.
enum class ButtonSlot { kLeft, kMiddle, kRight };

struct ErrorDialogButton {
  std::string caption;  // "&Abbruch", "&neuer Versuch", "&alter Zustand"
  ErrorChoice choice = ErrorChoice::kNone;
  ButtonSlot slot = ButtonSlot::kMiddle;
  bool is_default = false;
  int width = 50;
  int height = 11;
};

// Everything the error dialog shows, top to bottom.
struct ErrorDialogSpec {
  std::string caption;
  int width = 400;
  int height = 410;
  std::string bitmap;                  // drawn at (6, 6)
  std::string message;                 // centred, no accelerator processing
  std::string log_button_caption;      // "FEHLER_1.log - Datei öffnen"
  std::string log_path;                // the button opens this file
  std::string stack_label;             // "&Stack Liste :"
  std::vector<std::string> stack_lines;  // the first one selected
  std::vector<ErrorDialogButton> buttons;  // left to right
  std::vector<std::string> footer;     // three lines
};

// Free shares of the resources the error log reports.
enum class ResourceKind { kSystem, kGdi, kUser };

// ---------------------------------------------------------------- the toolkit

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // A box with OK (alert, warning, information, stop).
  virtual void MessageBox(BoxKind kind, const std::string& text, const std::string& caption) = 0;
  // True only for Yes.
  virtual bool YesNo(const std::string& text, const std::string& caption) = 0;
  // Shown for `seconds`, then closed.
  virtual void Wait(const std::string& text, const std::string& caption, double seconds) = 0;
  // Shown while `action` runs.
  virtual void Run(const std::string& text, const std::string& caption, const std::function<void()>& action) = 0;
  // The progress box; returns whether Cancel was pressed.
  virtual bool Progress(const MeterAction& action, const std::string& text, const std::string& caption) = 0;
  virtual void CursorWait() = 0;
  virtual void SysRefresh() = 0;

  virtual std::unique_ptr<Dialog> NewDialog(const DialogSpec& spec) = 0;

  // Shows the error dialog modally; kNone when it was closed without a
  // choice ("&Abbruch" or the close box).
  virtual ErrorChoice ShowErrorDialog(const ErrorDialogSpec& spec) = 0;
  // Opens a text file in the desktop's text viewer.
  virtual void OpenTextFile(const std::string& path) = 0;

  // Titles of the program's own top-level windows, in window order.
  virtual std::vector<std::string> TopLevelWindowTitles() = 0;
  // Free share of a resource in percent.
  virtual int FreeResourcePercent(ResourceKind kind) = 0;
  // Whether a modal dialog or the main message loop is running.
  virtual bool EventLoopRunning() const = 0;
  // Posts the quit message to the main message loop.
  virtual void PostQuit() = 0;
};

// The program-wide toolkit. Without one installed, GetToolkit() returns a
// console toolkit with its default answers. SetToolkit returns the previous
// one (nullptr for the built-in default).
Toolkit* SetToolkit(Toolkit* toolkit);
Toolkit& GetToolkit();

// Installs a toolkit for the lifetime of the object.
class ScopedToolkit {
 public:
  explicit ScopedToolkit(Toolkit* t) : prev_(SetToolkit(t)) {}
  ~ScopedToolkit() { SetToolkit(prev_); }
  ScopedToolkit(const ScopedToolkit&) = delete;
  ScopedToolkit& operator=(const ScopedToolkit&) = delete;

 private:
  Toolkit* prev_;
};

// ---------------------------------------------------------------- the operations

// Any value shown in a box: text as it is, other values converted to text
// (ValueText).
class Shown {
 public:
  Shown(std::string s) : text_(std::move(s)) {}  // NOLINT(google-explicit-constructor)
  Shown(const char* s) : text_(s ? s : "") {}    // NOLINT(google-explicit-constructor)
  Shown(const Value& v);                          // NOLINT(google-explicit-constructor)
  template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
  Shown(T v)  // NOLINT(google-explicit-constructor)
      : Shown(std::is_same_v<T, bool> ? Value::Logical(static_cast<bool>(v))
              : std::is_integral_v<T> ? Value::Integer(static_cast<int64_t>(v))
                                      : Value::Number(static_cast<double>(v))) {}
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

inline constexpr const char* kInfoCaption = "Information";
inline constexpr const char* kStopCaption = "Stop";
inline constexpr const char* kMeterCaption = "Please, wait";

void MSGALERT(const Shown& text, const Shown& caption);
void NMSGBOX(const Shown& text, const Shown& caption);
void MSGINFO(const Shown& text, const Shown& caption = Shown(kInfoCaption));
void MSGSTOP(const Shown& text, const Shown& caption = Shown(kStopCaption));
bool MSGYESNO(const Shown& text, const Shown& caption);
void MSGWAIT(const Shown& text, const Shown& caption, double seconds = 4);
void MSGRUN(const Shown& text, const Shown& caption, const std::function<void()>& action);
// Returns whether Cancel was pressed.
bool MSGMETER(const MeterAction& action, const Shown& text, const Shown& caption = Shown(kMeterCaption));
void CURSORWAIT();
void SYSREFRESH();

}  // namespace dbs::ui
