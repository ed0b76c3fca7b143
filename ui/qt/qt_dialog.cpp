/*
 * Builds modal Qt dialogs from a DialogSpec, laid out from a Designer template when the spec names
 * one, along with the controls the toolkit adds to them. The controls are radio groups, array and
 * record browses, meters, button bars, static texts, push buttons and list boxes. QtDialog owns
 * the window and every control in controls_, and each control's constructor creates its widget as
 * a child of the dialog's window. A template control is either bound by an Add call
 * (TakeTemplateWidget records its id) or created plainly when Activate calls
 * CreateUnboundTemplateControls. Resizes travel from DialogWindow to Resized, which re-places
 * anchored widgets, docks the bars and calls on_resize_. Activate runs on_start, completes the
 * template, fits the bars and runs exec unless End was already called.
 */
#include "ui/qt/qt_dialog.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QResizeEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "engine/workarea/api.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/qt/resources.h"
#include "ui/layout.h"

namespace dbs::ui::qt {

namespace {

// The dialog window; tells its dialog of every resize.
class DialogWindow final : public QDialog {
 public:
  DialogWindow(QtDialog* owner, QWidget* parent) : QDialog(parent), owner_(owner) {}
  // The dialog's destructor calls this before deleting the window, so a resize during deletion
  // never reaches a QtDialog that is being destroyed.
  void Forget() { owner_ = nullptr; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QDialog::resizeEvent(event);
    // The base handling runs first, so the dialog has its new size before the controls are moved.
    if (owner_) owner_->Resized(event->size());
  }

 private:
  QtDialog* owner_;
};

// Settings of a template control that its bound widget takes over.
void ApplyTemplateSettings(QAbstractScrollArea* w, const TemplateControl& c) {
  // Designer enum texts are matched by their ending, so a scoped name such as
  // "Qt::ScrollBarAlwaysOn" matches. Any other value leaves the widget's policy unchanged.
  const QString policy = c.properties.value(QStringLiteral("verticalScrollBarPolicy"));
  if (policy.endsWith(u"AlwaysOn")) w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  if (policy.endsWith(u"AlwaysOff")) w->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (policy.endsWith(u"AsNeeded")) w->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (c.properties.value(QStringLiteral("focusPolicy")).endsWith(u"NoFocus")) w->setFocusPolicy(Qt::NoFocus);
}

// Room a window's title bar and borders take around its client area; the
// window manager draws them, so before the window is shown they can only be
// estimated, and generously, so that the whole window fits the screen.
constexpr PixelSize kFrame{16, 48};

// The client size a dialog laid out at `natural` starts with on the screen
// it will be shown on.
QSize FittedToScreen(const QSize& natural, const QSize& minimum) {
  QWidget* owner = QtToolkit::OwnerWindow();
  // The dialog is fitted to the owner's screen when there is one, otherwise to the primary screen.
  QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  PixelSize available;
  if (screen) available = {screen->availableGeometry().width(), screen->availableGeometry().height()};
  PixelSize s = FittedClientSize({natural.width(), natural.height()}, kFrame, available,
                                 {minimum.width(), minimum.height()});
  return QSize(s.width, s.height);
}

}  // namespace

// ---------------------------------------------------------------- radio group

QtRadioGroup::QtRadioGroup(QtDialog& dialog, RadioGroupSpec spec, std::vector<QRadioButton*> buttons)
    : QtControl(dialog), spec_(std::move(spec)), buttons_(std::move(buttons)) {
  group_ = new QButtonGroup(dialog.widget());
  // Button ids start at 1, so the value of button i is i + 1 and matches what spec_.get returns.
  for (size_t i = 0; i < buttons_.size(); ++i) group_->addButton(buttons_[i], static_cast<int>(i) + 1);
  if (!buttons_.empty()) widget_ = buttons_.front();
  // A click is stored through set and then read back through get, so the checked button shows the
  // value get reports, which may differ from the click.
  QObject::connect(group_, &QButtonGroup::idClicked, group_, [this](int value) {
    if (spec_.set) spec_.set(value);
    Refresh();
  });
  Refresh();
}

void QtRadioGroup::Refresh() {
  // With no getter the value is 0, which has no button, so nothing is checked.
  shown_ = spec_.get ? spec_.get() : 0;
  QAbstractButton* b = group_->button(shown_);
  if (b) {
    b->setChecked(true);
  } else if (QAbstractButton* checked = group_->checkedButton()) {
    group_->setExclusive(false);  // a value without a button: none checked
    checked->setChecked(false);
    group_->setExclusive(true);
  }
}

void QtRadioGroup::Hide() {
  for (QRadioButton* b : buttons_) b->hide();
}

// ---------------------------------------------------------------- array browse

QtArrayBrowse::QtArrayBrowse(QtDialog& dialog, const ArrayBrowseSpec& spec, const QRect& pixels)
    : QtControl(dialog), spec_(spec) {
  view_ = new GridTableView(dialog.widget());
  widget_ = view_;
  // The model is a child of the view and is deleted with it.
  model_ = new ArrayModel(spec_.rows, spec_.columns, view_);
  view_->setModel(model_);
  view_->setGeometry(pixels);
  view_->SetFullHeightDividers(spec_.full_height_dividers);
  view_->setHorizontalScrollBarPolicy(spec_.horizontal_scroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // When horizontal scrolling is off, the bar is still allowed to appear once the view is narrower
  // than its columns.
  view_->SetScrollOnlyWhenNarrow(!spec_.horizontal_scroll);
  view_->setSelectionBehavior(spec_.highlight_cell ? QAbstractItemView::SelectItems : QAbstractItemView::SelectRows);
  view_->setFocusPolicy(Qt::StrongFocus);
  const QFontMetrics fm(view_->horizontalHeader()->font());
  const QFontMetrics cells(view_->font());
  for (size_t c = 0; c < spec_.columns.size(); ++c) {
    const BrowseColumn& col = spec_.columns[c];
    // A fixed width_px wins. Otherwise the width is the header text plus 12 pixels, widened by
    // fit_cells to the widest cell of every row.
    int w = col.width_px > 0 ? col.width_px : fm.horizontalAdvance(ToQt(col.header)) + 12;
    if (col.fit_cells)
      for (int r = 0; r < model_->rowCount(); ++r)
        w = std::max(w, cells.horizontalAdvance(model_->index(r, static_cast<int>(c)).data().toString()) + 12);
    view_->setColumnWidth(static_cast<int>(c), w);
  }
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, view_,
                   [this](const QModelIndex& now, const QModelIndex& before) {
                     // Rows are passed from 1. Moving between columns of the same row is not
                     // reported.
                     if (now.isValid() && now.row() != before.row()) RowChanged(now.row() + 1);
                   });
  // quiet_ keeps the initial selection of row 1 from calling on_change.
  quiet_ = true;
  if (model_->rowCount() > 0) {
    view_->setCurrentIndex(model_->index(0, 0));
    last_row_ = 1;
  }
  quiet_ = false;
}

void QtArrayBrowse::RowChanged(int row) {
  // Programmatic moves set quiet_, and repeats of the same row are ignored, so on_change fires
  // once per real row change.
  if (quiet_ || row == last_row_) return;
  last_row_ = row;
  if (spec_.on_change) spec_.on_change();
}

int QtArrayBrowse::CurrentRow() const {
  int n = model_->rowCount();
  if (n == 0) return 0;
  QModelIndex cur = view_->currentIndex();
  // Returns 0 for an empty browse and 1 when there is no current cell; otherwise the 1-based row,
  // clamped to the count.
  return cur.isValid() ? std::min(cur.row() + 1, n) : 1;
}

void QtArrayBrowse::GoToRow(int row) {
  int n = model_->rowCount();
  if (n > 0) {
    // Out-of-range rows are clamped: row 0 goes to 1, and row 99 with 10 rows goes to 10.
    int r = std::clamp(row, 1, n);
    QModelIndex cur = view_->currentIndex();
    int col = cur.isValid() ? cur.column() : 0;
    quiet_ = true;
    view_->setCurrentIndex(model_->index(r - 1, col));
    view_->scrollTo(model_->index(r - 1, col));
    quiet_ = false;
    last_row_ = r;
  }
  // on_change runs after every call, even when the browse is empty or the row is unchanged.
  if (spec_.on_change) spec_.on_change();
}

// Keeps the current cell across a reload and clamps its row to the new count. Row index 6 with 4
// rows left becomes index 3, and last_row_ becomes 4. An empty result leaves last_row_ as it was.
void QtArrayBrowse::Refresh() {
  QModelIndex cur = view_->currentIndex();
  int row = cur.isValid() ? cur.row() : 0;
  int col = cur.isValid() ? cur.column() : 0;
  quiet_ = true;
  model_->Reload();
  int n = model_->rowCount();
  if (n > 0) {
    row = std::min(row, n - 1);
    view_->setCurrentIndex(model_->index(row, col));
    last_row_ = row + 1;
  }
  quiet_ = false;
  view_->viewport()->update();
}

// ---------------------------------------------------------------- record browse

QtRecordBrowse::QtRecordBrowse(QtDialog& dialog, QtToolkit& toolkit, const RecordBrowseSpec& spec,
                               const QRect& pixels)
    : QtControl(dialog), spec_(spec) {
  view_ = new GridTableView(dialog.widget());
  widget_ = view_;
  // Without a source of its own, the browse reads the currently selected work area.
  RecordSource source = spec_.source ? *spec_.source : WorkAreaSource(SELECT());
  model_ = new RecordWindowModel(std::move(source), view_);
  view_->setModel(model_);
  view_->setGeometry(pixels);
  view_->setFocusPolicy(Qt::StrongFocus);
  view_->horizontalHeader()->setSectionsClickable(true);
  // Columns as wide as their header or the widest of the first rows.
  const QFontMetrics hfm(view_->horizontalHeader()->font());
  const QFontMetrics fm(view_->font());
  // Columns are measured over at most the first 20 rows. Row() reads those rows from the source
  // through the model.
  const int64_t sample = std::min<int64_t>(model_->rowCount(), 20);
  for (int c = 0; c < model_->columnCount(); ++c) {
    int w = hfm.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    for (int64_t r = 0; r < sample; ++r) {
      const auto& cells = model_->Row(r);
      if (static_cast<size_t>(c) < cells.size()) w = std::max(w, fm.horizontalAdvance(ToQt(cells[static_cast<size_t>(c)])));
    }
    // Each width has 12 pixels of padding and is capped at 320 pixels.
    view_->setColumnWidth(c, std::min(w + 12, 320));
  }
  if (model_->rowCount() > 0) view_->setCurrentIndex(model_->index(0, 0));
  // Header sections are passed from 1. Without a handler, the click shows an info box.
  QObject::connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, view_, [this, &toolkit](int section) {
    if (spec_.on_header_click)
      spec_.on_header_click(section + 1);
    else
      toolkit.MessageBox(BoxKind::kInfo, "Column action", kInfoCaption);
  });
}

void QtRecordBrowse::Refresh() {
  QModelIndex cur = view_->currentIndex();
  model_->Reload();
  int n = model_->rowCount();
  if (n > 0) {
    // The current cell survives a reload, with its row clamped to the new count. No change
    // callback runs here.
    int row = cur.isValid() ? std::min(cur.row(), n - 1) : 0;
    view_->setCurrentIndex(model_->index(row, cur.isValid() ? cur.column() : 0));
  }
}

// ---------------------------------------------------------------- meter

QtMeter::QtMeter(QtDialog& dialog, QProgressBar* bar, std::function<double()> get, double total)
    : QtControl(dialog), bar_(bar), get_(std::move(get)), total_(total) {
  widget_ = bar_;
  // The range is 0 to 1000, so the bar moves in tenths of a percent.
  bar_->setRange(0, 1000);
  bar_->setTextVisible(true);
  bar_->setAlignment(Qt::AlignCenter);
  Refresh();
}

void QtMeter::Show() {
  int v = 0;
  // A position of 37 out of 200 gives 0.185, which is 185. A total of 0 or less, or a non-finite
  // position, shows 0, and ratios are clamped to 0 through 1.
  if (total_ > 0 && std::isfinite(pos_)) v = static_cast<int>(std::lround(std::clamp(pos_ / total_, 0.0, 1.0) * 1000));
  bar_->setValue(v);
}

void QtMeter::SetTotal(double total) {
  total_ = total;
  Show();
}

void QtMeter::Set(double position) {
  pos_ = position;
  Show();
}

void QtMeter::Refresh() {
  if (get_) pos_ = get_();
  Show();
  // Drawn at once: callers refresh the meter between long steps that
  // dispatch no window messages.
  if (bar_->isVisible()) bar_->repaint();
}

// ---------------------------------------------------------------- button bar

namespace {

// `font`, narrowed and then made smaller until every line of `text` fits
// into `width` pixels (down to 6 points).
QFont FittingFont(const QFont& font, const QString& text, int width) {
  // Each line of the text must fit on its own.
  auto fits = [&](const QFont& f) {
    QFontMetrics fm(f);
    for (const QString& line : text.split(QLatin1Char('\n')))
      if (fm.horizontalAdvance(line) > width) return false;
    return true;
  };
  if (fits(font)) return font;
  QFont f = font;
  // Narrower stretches are tried first. The last one tried stays on f while the size is reduced
  // below.
  for (int stretch : {QFont::SemiCondensed, QFont::Condensed}) {
    f.setStretch(stretch);
    if (fits(f)) return f;
  }
  // Steps down by half a point: a font of 8 points tries 7.5, 7, 6.5 and 6. If none fits, the
  // smallest tried font is returned.
  for (double pt = font.pointSizeF() - 0.5; pt >= 6; pt -= 0.5) {
    f.setPointSizeF(pt);
    if (fits(f)) return f;
  }
  return f;
}

}  // namespace

QtButtonBar::QtButtonBar(QtDialog& dialog, const ButtonBarSpec& spec) : QtControl(dialog), spec_(spec) {
  frame_ = new QFrame(dialog.widget());
  frame_->setObjectName(QStringLiteral("buttonBar"));
  frame_->setFrameShape(QFrame::NoFrame);
  frame_->setAutoFillBackground(true);
  widget_ = frame_;
  for (const BarButton& b : spec_.buttons) {
    auto* t = new QToolButton(frame_);
    // Every button has the same fixed size, which NeededSize and Layout rely on.
    t->setFixedSize(spec_.button_width, spec_.button_height);
    t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    QPixmap pm = LoadBitmap(b.bitmap);
    if (!pm.isNull()) t->setIcon(QIcon(pm));
    t->setIconSize(QSize(32, 32));
    // "&" marks the letter of the button's Alt shortcut, underlined; Tab
    // reaches every button, and Space presses it.
    t->setText(ToQt(b.caption));
    // The text is measured without its "&" marker, the way it is drawn, with 8 pixels left for the
    // button's margins.
    t->setFont(FittingFont(t->font(), WithoutAccelerator(ToQt(b.caption)), spec_.button_width - 8));
    // A bar that is not three-dimensional shows flat buttons that rise on hover.
    t->setAutoRaise(!spec_.three_d);
    t->setFocusPolicy(Qt::StrongFocus);
    auto action = b.action;
    QObject::connect(t, &QToolButton::clicked, t, [action] {
      if (action) action();
    });
    buttons_.push_back(t);
  }
  Layout();
  // The bar is docked against the right edge of the current client area. Resized docks it again
  // whenever the size changes.
  Dock(dialog.widget()->size());
  frame_->show();
}

QToolButton* QtButtonBar::button(int index) const {
  // Indices count from 1. Any index out of range gives nullptr, so HideButton and ButtonVisible
  // accept it without effect.
  return index >= 1 && index <= Count() ? buttons_[static_cast<size_t>(index - 1)] : nullptr;
}

void QtButtonBar::HideButton(int index) {
  if (QToolButton* b = button(index)) {
    b->hide();
    Layout();
  }
}

QSize QtButtonBar::NeededSize() const {
  int visible = 0;
  for (const QToolButton* b : buttons_) visible += b->isHidden() ? 0 : 1;
  // A 2-pixel margin on each side: 5 visible buttons of height 56 give a height of 284.
  return QSize(spec_.button_width + 4, 4 + visible * spec_.button_height);
}

bool QtButtonBar::ButtonVisible(int index) const {
  QToolButton* b = button(index);
  return b && !b->isHidden();
}

void QtButtonBar::Layout() {
  // Hidden buttons leave no gap.
  int y = 2;
  for (QToolButton* b : buttons_) {
    if (b->isHidden()) continue;
    // Buttons are stacked from y = 2 in their vector order.
    b->move(2, y);
    y += spec_.button_height;
  }
}

void QtButtonBar::Dock(const QSize& client) {
  const int width = spec_.button_width + 4;
  // The frame takes the full client height and the rightmost width of the bar.
  frame_->setGeometry(client.width() - width, 0, width, client.height());
}

// ---------------------------------------------------------------- static text, push button, list box

QtStaticText::QtStaticText(QtDialog& dialog, const StaticTextSpec& spec, const QRect& pixels)
    : QtControl(dialog), spec_(spec) {
  label_ = new QLabel(dialog.widget());
  widget_ = label_;
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setAlignment(spec_.centred ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
  label_->setGeometry(pixels);
  SetText(spec_.text);
}

void QtStaticText::SetText(const std::string& text) {
  text_ = text;
  // text_ keeps the text as given. Unless no_prefix is set, the "&" markers are removed before
  // display.
  label_->setText(spec_.no_prefix ? ToQt(text) : WithoutAccelerator(ToQt(text)));
}

QtPushButton::QtPushButton(QtDialog& dialog, const PushButtonSpec& spec, const QRect& pixels) : QtControl(dialog) {
  button_ = new QPushButton(ToQt(spec.caption), dialog.widget());
  widget_ = button_;
  button_->setGeometry(pixels);
  button_->setDefault(spec.is_default);
  button_->setAutoDefault(spec.is_default);
  // The action is copied into the lambda, so the spec does not have to outlive the button.
  auto action = spec.action;
  QObject::connect(button_, &QPushButton::clicked, button_, [action] {
    if (action) action();
  });
}

QtListBox::QtListBox(QtDialog& dialog, const ListBoxSpec& spec, const QRect& pixels)
    : QtControl(dialog), spec_(spec) {
  list_ = new QListWidget(dialog.widget());
  widget_ = list_;
  list_->setGeometry(pixels);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setUniformItemSizes(true);
  Refresh();
  QObject::connect(list_, &QListWidget::currentRowChanged, list_, [this](int row) {
    // Row -1 (a cleared list) leaves the stored selection alone. Other rows are stored from 1, in
    // the bound variable when there is one.
    if (row < 0) return;
    if (spec_.selection)
      *spec_.selection = row + 1;
    else
      own_selection_ = row + 1;
  });
  QObject::connect(list_, &QListWidget::itemDoubleClicked, list_, [this](QListWidgetItem* item) {
    Select(list_->row(item) + 1);
    if (spec_.on_double_click) spec_.on_double_click();
  });
}

void QtListBox::Refresh() {
  // Signals are blocked, so refilling the list does not overwrite the stored selection before it
  // is read back below.
  const QSignalBlocker block(list_);
  list_->clear();
  if (spec_.items)
    for (const std::string& s : *spec_.items) list_->addItem(ToQt(s));
  int sel = Selection();
  // A stored selection beyond the new items keeps its value; for example, 3 with 2 items leaves no
  // current row.
  if (sel >= 1 && sel <= list_->count()) list_->setCurrentRow(sel - 1);
}

int QtListBox::Selection() const { return spec_.selection ? *spec_.selection : own_selection_; }

void QtListBox::Select(int index) {
  int n = list_->count();
  // An empty list stores 0. Otherwise the index is clamped to 1 through the item count.
  int v = n == 0 ? 0 : std::clamp(index, 1, n);
  if (spec_.selection)
    *spec_.selection = v;
  else
    own_selection_ = v;
  const QSignalBlocker block(list_);
  if (v > 0) list_->setCurrentRow(v - 1);
}

// ---------------------------------------------------------------- dialog

QtDialog::QtDialog(QtToolkit& toolkit, const DialogSpec& spec) : toolkit_(toolkit), spec_(spec) {
  if (!spec_.resource.empty()) template_ = LoadDialogTemplate(spec_.resource);
  // The base font is the template's family at its size, or 8 points when no size is given. Without
  // a family, the dialog font is used. A spec font is applied over the base.
  QFont base = template_ && !template_->font_family.isEmpty()
                   ? FontOf(template_->font_family, template_->font_point_size > 0 ? template_->font_point_size : 8)
                   : DialogFont();
  QFont font = spec_.font ? FontOf(*spec_.font, base) : base;
  auto* window = new DialogWindow(this, QtToolkit::OwnerWindow());
  window_ = window;
  window_->setFont(font);
  window_->setModal(true);
  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (spec_.resizable) flags |= Qt::WindowMaximizeButtonHint;
  window_->setWindowFlags(flags);
  window_->setSizeGripEnabled(spec_.resizable);
  // scale_ follows the final font, while template rectangles use the base font's scale, the one
  // the template was laid out in.
  scale_ = ScaleOf(font);
  if (template_) {
    const UnitScale tscale = ScaleOf(base);
    QRect r = template_->dialog_units ? DialogUnitsToPixels(template_->rect, tscale) : template_->rect;
    size_ = r.size();
    window_->setWindowTitle(spec_.caption.empty() ? template_->caption : ToQt(spec_.caption));
    window_->setObjectName(template_->name);
    // Controls that need no binding to be shown are created now.
    for (const TemplateControl& c : template_->controls) {
      // Only radio buttons are made now, so AddRadioGroup can collect them by id.
      if (c.widget_class != u"QRadioButton") continue;
      auto* b = new QRadioButton(c.text, window_);
      b->setObjectName(c.name);
      // Its geometry comes from the template rectangle of its own id.
      b->setGeometry(*TemplateRect(c.id));
      template_widgets_[c.id] = b;
    }
  } else {
    Rect r = spec_.rect;
    // Sizes in text units use the fixed window cell. Any other unit uses the dialog font's scale.
    QRect px = r.size_unit == Unit::kText ? ToPixels(r, WindowScale()) : ToPixels(r, scale_);
    size_ = px.size();
    window_->setWindowTitle(ToQt(spec_.caption));
  }
  // An empty size falls back to 400 by 300 pixels. size_ keeps the design size that anchoring is
  // measured against, not the fitted size.
  if (size_.isEmpty()) size_ = QSize(400, 300);
  // A non-resizable dialog gets the fitted size as its fixed size.
  const QSize fitted = FittedToScreen(size_, {});
  if (spec_.resizable)
    window_->resize(fitted);
  else
    window_->setFixedSize(fitted);
}

QtDialog::~QtDialog() {
  // The controls are destroyed while their widgets, children of the window, still exist.
  controls_.clear();
  if (window_) {
    static_cast<DialogWindow*>(window_.data())->Forget();
    delete window_.data();
  }
}

void QtDialog::SetCaption(const std::string& caption) {
  if (window_) window_->setWindowTitle(ToQt(caption));
}

std::string QtDialog::Caption() const { return window_ ? FromQt(window_->windowTitle()) : std::string(); }

std::optional<QRect> QtDialog::TemplateRect(int id) const {
  if (!template_) return std::nullopt;
  const TemplateControl* c = template_->Control(id);
  if (!c) return std::nullopt;
  // A template rectangle is converted on each call, in the template font's dialog units when the
  // template uses them.
  const QFont base = template_->font_family.isEmpty() ? DialogFont() : FontOf(template_->font_family, template_->font_point_size);
  return template_->dialog_units ? DialogUnitsToPixels(c->rect, ScaleOf(base)) : c->rect;
}

QWidget* QtDialog::TakeTemplateWidget(int id) {
  // The id is recorded even when no widget was made for it, so CreateUnboundTemplateControls will
  // not create it again.
  bound_ids_.push_back(id);
  auto it = template_widgets_.find(id);
  return it == template_widgets_.end() ? nullptr : it->second;
}

RadioGroup* QtDialog::AddRadioGroup(const RadioGroupSpec& spec) {
  std::vector<QRadioButton*> buttons;
  for (int id : spec.ids)
    if (auto* b = dynamic_cast<QRadioButton*>(TakeTemplateWidget(id))) buttons.push_back(b);
  controls_.push_back(std::make_unique<QtRadioGroup>(*this, spec, std::move(buttons)));
  return static_cast<QtRadioGroup*>(controls_.back().get());
}

ArrayBrowse* QtDialog::AddArrayBrowse(const ArrayBrowseSpec& spec) {
  // A template rectangle, when the id has one, wins over spec.rect.
  std::optional<QRect> r = spec.id ? TemplateRect(spec.id) : std::nullopt;
  if (spec.id) TakeTemplateWidget(spec.id);
  auto b = std::make_unique<QtArrayBrowse>(*this, spec, r ? *r : PixelsOf(spec.rect));
  if (r && template_)
    if (const TemplateControl* c = template_->Control(spec.id)) {
      b->view()->setObjectName(c->name);
      ApplyTemplateSettings(b->view(), *c);
      // A bound widget is recorded so that Anchor can find it by id.
      bound_widgets_[spec.id] = b->view();
    }
  controls_.push_back(std::move(b));
  return static_cast<QtArrayBrowse*>(controls_.back().get());
}

RecordBrowse* QtDialog::AddRecordBrowse(const RecordBrowseSpec& spec) {
  // A record browse is placed only by its spec rectangle.
  controls_.push_back(std::make_unique<QtRecordBrowse>(*this, toolkit_, spec, PixelsOf(spec.rect)));
  return static_cast<QtRecordBrowse*>(controls_.back().get());
}

Meter* QtDialog::AddMeter(int id, const Rect& rect, std::function<double()> get, double total) {
  std::optional<QRect> r = id ? TemplateRect(id) : std::nullopt;
  if (id) TakeTemplateWidget(id);
  auto* bar = new QProgressBar(window_);
  bar->setGeometry(r ? *r : PixelsOf(rect));
  if (r && template_)
    if (const TemplateControl* c = template_->Control(id)) {
      bar->setObjectName(c->name);
      bound_widgets_[id] = bar;
    }
  controls_.push_back(std::make_unique<QtMeter>(*this, bar, std::move(get), total));
  return static_cast<QtMeter*>(controls_.back().get());
}

ButtonBar* QtDialog::AddButtonBar(const ButtonBarSpec& spec) {
  auto bar = std::make_unique<QtButtonBar>(*this, spec);
  // bars_ holds non-owning pointers for FitBars and Resized; controls_ owns the bars.
  bars_.push_back(bar.get());
  controls_.push_back(std::move(bar));
  return bars_.back();
}

void QtDialog::FitBars() {
  // Every button of a bar stays in the window: the dialog is never lower
  // than its visible buttons, nor narrower than the bar and a list beside it.
  if (bars_.empty()) return;
  QSize need(0, 0);
  // 240 pixels are added for a list beside the bar. A bar 64 wide showing 5 buttons of 56 needs
  // 308 by 284.
  for (const QtButtonBar* bar : bars_) need = need.expandedTo(bar->NeededSize() + QSize(240, 0));
  RequireClientSize(need);
}

void QtDialog::RequireClientSize(const QSize& minimum) {
  if (!window_) return;
  minimum_ = minimum;
  // Only a resizable window gets a minimum the user cannot shrink below.
  if (spec_.resizable) window_->setMinimumSize(minimum_);
  QSize now = window_->size();
  // The window only grows to meet the minimum and is never made smaller here.
  if (now.width() < minimum_.width() || now.height() < minimum_.height()) {
    QSize s = now.expandedTo(minimum_);
    if (spec_.resizable)
      window_->resize(s);
    else
      window_->setFixedSize(s);
  }
}

void QtDialog::Anchor(int id, unsigned anchors) {
  // Only template ids can be anchored. Their design rectangle is stored, so each resize starts
  // from the design rather than from the last position.
  std::optional<QRect> r = TemplateRect(id);
  if (!r) return;
  auto bound = bound_widgets_.find(id);
  auto made = template_widgets_.find(id);
  // A widget bound by an Add call is preferred over one made from the template.
  QWidget* w = bound != bound_widgets_.end() ? bound->second : made != template_widgets_.end() ? made->second : nullptr;
  if (!w) return;
  anchored_.push_back({w, *r, anchors});
  if (window_) ApplyAnchors(window_->size());
}

void QtDialog::ApplyAnchors(const QSize& client) {
  const PixelSize design{size_.width(), size_.height()};
  const PixelSize now{client.width(), client.height()};
  for (const Anchoring& a : anchored_) {
    if (!a.widget) continue;
    // Each widget is placed from its design rectangle, the design size size_ and the current
    // client size.
    PixelRect r = Anchored({a.design.x(), a.design.y(), a.design.width(), a.design.height()}, design, now, a.anchors);
    a.widget->setGeometry(r.x, r.y, r.width, r.height);
  }
}

StaticText* QtDialog::AddStaticText(const StaticTextSpec& spec) {
  controls_.push_back(std::make_unique<QtStaticText>(*this, spec, PixelsOf(spec.rect)));
  return static_cast<QtStaticText*>(controls_.back().get());
}

PushButton* QtDialog::AddPushButton(const PushButtonSpec& spec) {
  controls_.push_back(std::make_unique<QtPushButton>(*this, spec, PixelsOf(spec.rect)));
  return static_cast<QtPushButton*>(controls_.back().get());
}

ListBox* QtDialog::AddListBox(const ListBoxSpec& spec) {
  controls_.push_back(std::make_unique<QtListBox>(*this, spec, PixelsOf(spec.rect)));
  return static_cast<QtListBox*>(controls_.back().get());
}

void QtDialog::AddBitmap(const BitmapSpec& spec) {
  auto* label = new QLabel(window_);
  label->setObjectName(QStringLiteral("bitmap_") + QString::fromStdString(spec.resource));
  QPixmap pm = LoadBitmap(spec.resource);
  label->setPixmap(pm);
  // A missing bitmap gives a label of zero size.
  label->setGeometry(spec.x, spec.y, pm.isNull() ? 0 : pm.width(), pm.isNull() ? 0 : pm.height());
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The bitmap sits behind the other controls and lets mouse clicks through to them.
  label->lower();
  label->show();
}

void QtDialog::CreateUnboundTemplateControls() {
  if (!template_) return;
  for (const TemplateControl& c : template_->controls) {
    // Ids that already have a widget or were bound by an Add call are skipped.
    if (template_widgets_.count(c.id) || std::find(bound_ids_.begin(), bound_ids_.end(), c.id) != bound_ids_.end())
      continue;
    QWidget* w = nullptr;
    if (c.widget_class == u"QTableView") {
      w = new GridTableView(window_);
    } else if (c.widget_class == u"QProgressBar") {
      auto* bar = new QProgressBar(window_);
      bar->setRange(0, 100);
      bar->setValue(0);
      w = bar;
    } else if (c.widget_class == u"QPushButton") {
      w = new QPushButton(c.text, window_);
    } else if (c.widget_class == u"QLabel") {
      w = new QLabel(c.text, window_);
    } else {
      // Other widget classes are not created.
      continue;
    }
    w->setObjectName(c.name);
    w->setGeometry(*TemplateRect(c.id));
    // show() is called explicitly, since these controls are added just before exec.
    w->show();
    template_widgets_[c.id] = w;
  }
}

void QtDialog::Resized(const QSize& client) {
  ApplyAnchors(client);
  for (QtButtonBar* bar : bars_) bar->Dock(client);
  if (on_resize_) on_resize_(client.width(), client.height());
}

void QtDialog::Place() {
  // Qt centres a dialog on its owner or the screen when it was not moved.
  if (spec_.centred || template_) return;
  QPoint at = ToPixels(spec_.rect, WindowScale()).topLeft();
  // The spec position is relative to the top-left of the owner's window.
  if (QWidget* owner = window_->parentWidget()) at += owner->window()->geometry().topLeft();
  window_->move(at);
}

void QtDialog::Activate(std::function<void()> on_start) {
  if (!window_) return;
  active_ = true;
  // ended_ is cleared first, so an End call from on_start prevents exec.
  ended_ = false;
  if (on_start) on_start();
  // The unbound controls are made after on_start, so every binding made there is already recorded.
  CreateUnboundTemplateControls();
  FitBars();
  if (!ended_) {
    Place();
    window_->exec();
  }
  active_ = false;
}

void QtDialog::End() {
  ended_ = true;
  // done() only when the window is showing; otherwise ended_ keeps Activate from running exec.
  if (window_ && window_->isVisible()) window_->done(0);
}

}  // namespace dbs::ui::qt
