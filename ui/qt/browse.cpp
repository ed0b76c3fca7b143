#include "ui/qt/browse.h"

#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "ui/qt/qt_text.h"
#include "ui/value_text.h"

namespace dbs::ui::qt {

QColor ColorOf(Rgb rgb) { return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF)); }

// ---------------------------------------------------------------- view

GridTableView::GridTableView(QWidget* parent) : QTableView(parent) {
  setShowGrid(false);  // drawn below, in black
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);  // long cells are cut at the divider, as in a list
  setTabKeyNavigation(false);
  setCornerButtonEnabled(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  QPalette p = palette();
  // The current cell stands out from every column colour, also while the
  // browse has no focus.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(g, QPalette::Highlight, QColor(255, 255, 160));
    p.setColor(g, QPalette::HighlightedText, Qt::black);
  }
  setPalette(p);
  FitRowsToFont();
}

void GridTableView::FitRowsToFont() {
  int h = fontMetrics().height() + 4;
  verticalHeader()->setMinimumSectionSize(h);
  verticalHeader()->setDefaultSectionSize(h);
  horizontalHeader()->setFont(font());
}

void GridTableView::SetScrollOnlyWhenNarrow(bool on) {
  scroll_when_narrow_ = on;
  UpdateScrollPolicy();
}

void GridTableView::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  UpdateScrollPolicy();
}

void GridTableView::UpdateScrollPolicy() {
  if (!scroll_when_narrow_) return;
  // The room the columns have without a horizontal bar: the view less its
  // frame and a vertical bar.
  int room = width() - 2 * frameWidth() - verticalHeader()->width();
  if (verticalScrollBar()->isVisible()) room -= verticalScrollBar()->width();
  setHorizontalScrollBarPolicy(horizontalHeader()->length() > room ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void GridTableView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  QAbstractItemModel* m = model();
  if (!m) return;
  QPainter p(viewport());
  p.setPen(QPen(Qt::black, 1));
  const int height = viewport()->height();
  int bottom = -1;  // bottom of the last visible row
  int first = rowAt(0);
  if (first >= 0) {
    for (int r = first; r < m->rowCount(); ++r) {
      int y = rowViewportPosition(r);
      if (y >= height) break;
      bottom = y + rowHeight(r) - 1;
      p.drawLine(0, bottom, viewport()->width(), bottom);
    }
  }
  int line_bottom = full_height_ ? height : bottom;
  for (int c = 0; c < m->columnCount(); ++c) {
    if (isColumnHidden(c)) continue;
    int x = columnViewportPosition(c) + columnWidth(c) - 1;
    if (x >= 0 && x < viewport()->width() && line_bottom >= 0) p.drawLine(x, 0, x, line_bottom);
  }
}

// ---------------------------------------------------------------- array model

ArrayModel::ArrayModel(const Rows* rows, std::vector<BrowseColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), columns_(std::move(columns)) {
  count_ = LiveRowCount();
  column_count_ = static_cast<int>(columns_.size());
}

int ArrayModel::LiveRowCount() const {
  return rows_ ? static_cast<int>(std::min<size_t>(rows_->size(), INT_MAX)) : 0;
}

int ArrayModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int ArrayModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : column_count_; }

QVariant ArrayModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !rows_) return {};
  const auto row = static_cast<size_t>(index.row());
  const auto col = static_cast<size_t>(index.column());
  const BrowseColumn* column = col < columns_.size() ? &columns_[col] : nullptr;
  switch (role) {
    case Qt::DisplayRole: {
      if (row >= rows_->size() || col >= (*rows_)[row].size()) return QString();
      return ToQt(ValueText((*rows_)[row][col]));
    }
    case Qt::TextAlignmentRole: {
      bool number = row < rows_->size() && col < (*rows_)[row].size() && (*rows_)[row][col].IsNumber();
      return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    case Qt::ForegroundRole:
      if (column && column->colors) return ColorOf(column->colors->text);
      return {};
    case Qt::BackgroundRole:
      if (column && column->colors) return ColorOf(column->colors->background);
      return {};
    default:
      return {};
  }
}

QVariant ArrayModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || section >= column_count_) return {};
  return ToQt(columns_[static_cast<size_t>(section)].header);
}

void ArrayModel::Reload() {
  beginResetModel();
  count_ = LiveRowCount();
  endResetModel();
}

// ---------------------------------------------------------------- record window model

RecordWindowModel::RecordWindowModel(RecordSource source, QObject* parent)
    : QAbstractTableModel(parent), window_(std::move(source)) {
  shown_count_ = window_.count();
  window_.OnShrink([this](int64_t) { TellShrink(); });
}

int RecordWindowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::min<int64_t>(shown_count_, INT_MAX));
}

int RecordWindowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(window_.columns());
}

QVariant RecordWindowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) {
    const std::vector<std::string>& cells = Row(index.row());
    auto col = static_cast<size_t>(index.column());
    return col < cells.size() ? ToQt(cells[col]) : QString();
  }
  return {};
}

QVariant RecordWindowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  if (section < 0 || static_cast<size_t>(section) >= window_.columns()) return {};
  return ToQt(window_.headers()[static_cast<size_t>(section)]);
}

void RecordWindowModel::Reload() {
  beginResetModel();
  window_.Reload();
  shown_count_ = window_.count();
  endResetModel();
}

const std::vector<std::string>& RecordWindowModel::Row(int64_t row) const { return window_.Row(row); }

void RecordWindowModel::TellShrink() {
  if (shrink_pending_) return;
  shrink_pending_ = true;
  // The view may not be told while it is drawing: tell it afterwards.
  QMetaObject::invokeMethod(
      this,
      [this] {
        shrink_pending_ = false;
        if (window_.count() < shown_count_) {
          beginRemoveRows(QModelIndex(), static_cast<int>(window_.count()), static_cast<int>(shown_count_ - 1));
          shown_count_ = window_.count();
          endRemoveRows();
        }
      },
      Qt::QueuedConnection);
}


}  // namespace dbs::ui::qt
