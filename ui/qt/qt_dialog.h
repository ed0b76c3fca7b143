// Dialogs and their controls over Qt Widgets. A dialog comes from a
// template of the resources (its controls placed at their template
// positions, bound later by id) or is placed at a rectangle; controls added
// at rectangles are placed in the units of the dialog's font.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ui/qt/browse.h"
#include "ui/qt/dialog_template.h"
#include "ui/qt/metrics.h"
#include "ui/toolkit.h"

namespace dbs::ui::qt {

class QtDialog;
class QtToolkit;

// The common operations of a control on its main widget.
template <class Base>
class QtControl : public Base {
 public:
  explicit QtControl(QtDialog& dialog) : dialog_(dialog) {}
  void SetFocus() override {
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
  }
  void Move(const Rect& rect) override;
  void Hide() override {
    if (widget_) widget_->hide();
  }
  bool Visible() const override { return widget_ && !widget_->isHidden(); }
  QWidget* widget() const { return widget_; }

 protected:
  QtDialog& dialog_;
  QPointer<QWidget> widget_;
};

class QtRadioGroup final : public QtControl<RadioGroup> {
 public:
  QtRadioGroup(QtDialog& dialog, RadioGroupSpec spec, std::vector<QRadioButton*> buttons);
  void Refresh() override;
  int Shown() const override { return shown_; }
  void Hide() override;
  const std::vector<QRadioButton*>& buttons() const { return buttons_; }

 private:
  RadioGroupSpec spec_;
  std::vector<QRadioButton*> buttons_;
  QButtonGroup* group_ = nullptr;
  int shown_ = 0;
};

class QtArrayBrowse final : public QtControl<ArrayBrowse> {
 public:
  QtArrayBrowse(QtDialog& dialog, const ArrayBrowseSpec& spec, const QRect& pixels);
  int CurrentRow() const override;
  void GoToRow(int row) override;
  void Refresh() override;
  GridTableView* view() const { return view_; }
  ArrayModel* model() const { return model_; }

 private:
  void RowChanged(int row);
  ArrayBrowseSpec spec_;
  GridTableView* view_ = nullptr;
  ArrayModel* model_ = nullptr;
  int last_row_ = 0;     // the row the change callback saw last
  bool quiet_ = false;   // no change callback while refreshing
};

class QtRecordBrowse final : public QtControl<RecordBrowse> {
 public:
  QtRecordBrowse(QtDialog& dialog, QtToolkit& toolkit, const RecordBrowseSpec& spec, const QRect& pixels);
  void Refresh() override;
  GridTableView* view() const { return view_; }
  RecordWindowModel* model() const { return model_; }

 private:
  RecordBrowseSpec spec_;
  GridTableView* view_ = nullptr;
  RecordWindowModel* model_ = nullptr;
};

class QtMeter final : public QtControl<Control>, public Meter {
 public:
  QtMeter(QtDialog& dialog, QProgressBar* bar, std::function<double()> get, double total);
  void SetTotal(double total) override;
  double Total() const override { return total_; }
  void Set(double position) override;
  double Position() const override { return pos_; }
  void Refresh() override;
  QProgressBar* bar() const { return bar_; }

 private:
  void Show();
  QProgressBar* bar_;
  std::function<double()> get_;
  double total_ = 0;
  double pos_ = 0;
};

class QtButtonBar final : public QtControl<ButtonBar> {
 public:
  QtButtonBar(QtDialog& dialog, const ButtonBarSpec& spec);
  void Refresh() override {}
  int Count() const override { return static_cast<int>(buttons_.size()); }
  void HideButton(int index) override;
  bool ButtonVisible(int index) const override;
  // Places the bar at the right edge of a client area of this size.
  void Dock(const QSize& client);
  // The room the bar's visible buttons take.
  QSize NeededSize() const;
  QToolButton* button(int index) const;  // from 1

 private:
  void Layout();
  ButtonBarSpec spec_;
  QFrame* frame_ = nullptr;
  std::vector<QToolButton*> buttons_;
};

class QtStaticText final : public QtControl<StaticText> {
 public:
  QtStaticText(QtDialog& dialog, const StaticTextSpec& spec, const QRect& pixels);
  void Refresh() override {}
  void SetText(const std::string& text) override;
  std::string Text() const override { return text_; }

 private:
  StaticTextSpec spec_;
  std::string text_;
  QLabel* label_ = nullptr;
};

class QtPushButton final : public QtControl<PushButton> {
 public:
  QtPushButton(QtDialog& dialog, const PushButtonSpec& spec, const QRect& pixels);
  void Refresh() override {}
  QPushButton* button() const { return button_; }

 private:
  QPushButton* button_ = nullptr;
};

class QtListBox final : public QtControl<ListBox> {
 public:
  QtListBox(QtDialog& dialog, const ListBoxSpec& spec, const QRect& pixels);
  void Refresh() override;
  int Selection() const override;
  void Select(int index) override;
  QListWidget* list() const { return list_; }

 private:
  ListBoxSpec spec_;
  QListWidget* list_ = nullptr;
  int own_selection_ = 1;
};

class QtDialog final : public Dialog {
 public:
  QtDialog(QtToolkit& toolkit, const DialogSpec& spec);
  ~QtDialog() override;
  QtDialog(const QtDialog&) = delete;
  QtDialog& operator=(const QtDialog&) = delete;

  void SetCaption(const std::string& caption) override;
  std::string Caption() const override;
  RadioGroup* AddRadioGroup(const RadioGroupSpec& spec) override;
  ArrayBrowse* AddArrayBrowse(const ArrayBrowseSpec& spec) override;
  RecordBrowse* AddRecordBrowse(const RecordBrowseSpec& spec) override;
  Meter* AddMeter(int id, const Rect& rect, std::function<double()> get, double total) override;
  ButtonBar* AddButtonBar(const ButtonBarSpec& spec) override;
  StaticText* AddStaticText(const StaticTextSpec& spec) override;
  PushButton* AddPushButton(const PushButtonSpec& spec) override;
  ListBox* AddListBox(const ListBoxSpec& spec) override;
  void AddBitmap(const BitmapSpec& spec) override;
  void OnResize(std::function<void(int width, int height)> fn) override { on_resize_ = std::move(fn); }
  void Anchor(int id, unsigned anchors) override;
  void Activate(std::function<void()> on_start) override;
  void End() override;
  bool Active() const override { return active_; }

  QDialog* widget() const { return window_; }
  // A rectangle of a control in pixels of the dialog's client area.
  QRect PixelsOf(const Rect& rect) const { return ToPixels(rect, scale_); }
  // The pixel rectangle of template control `id`; nullopt when the template
  // has no such control.
  std::optional<QRect> TemplateRect(int id) const;
  const std::optional<DialogTemplate>& dialog_template() const { return template_; }
  // The controls added so far, in order.
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  // Called by the window on every resize.
  void Resized(const QSize& client);
  // The client size the dialog was laid out for (its template's, or its
  // rectangle's), before it was fitted to the screen.
  QSize design_size() const { return size_; }

 private:
  // A template control that follows edges of the dialog.
  struct Anchoring {
    QPointer<QWidget> widget;
    QRect design;
    unsigned anchors = 0;
  };

  QWidget* TakeTemplateWidget(int id);
  void CreateUnboundTemplateControls();
  void Place();
  void ApplyAnchors(const QSize& client);
  // The window's smallest client size; a smaller window grows to it.
  void RequireClientSize(const QSize& minimum);
  // Makes the window large enough for the visible buttons of its bars.
  void FitBars();

  QtToolkit& toolkit_;
  DialogSpec spec_;
  std::optional<DialogTemplate> template_;
  QPointer<QDialog> window_;
  UnitScale scale_;
  QSize size_;
  std::map<int, QWidget*> template_widgets_;  // created from the template
  std::map<int, QWidget*> bound_widgets_;     // made for template controls by the Add operations
  std::vector<int> bound_ids_;
  std::vector<Anchoring> anchored_;
  QSize minimum_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<QtButtonBar*> bars_;
  std::function<void(int, int)> on_resize_;
  bool active_ = false;
  bool ended_ = false;
};

template <class Base>
void QtControl<Base>::Move(const Rect& rect) {
  if (widget_) widget_->setGeometry(dialog_.PixelsOf(rect));
}

}  // namespace dbs::ui::qt
