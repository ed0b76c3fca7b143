/*
 * Shows arrays of values and windows onto record sources in Qt table views. GridTableView draws
 * its own black grid and can turn the horizontal scroll bar off while the columns fit. ArrayModel
 * serves cells straight from a caller's Rows vector and caches only its row count until Reload.
 * RecordWindowModel reads rows lazily, in blocks, through a RecordSource's callbacks. It caches
 * them by row number, tracks where the source stands in pos_, and lowers its count when the source
 * turns out shorter than reported, telling the view later by a queued call. WorkAreaSource builds
 * such a source over a numbered work area.
 */
#include "ui/qt/browse.h"

#include <QHeaderView>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <climits>

#include "engine/workarea/api.h"
#include "engine/workarea/workarea.h"
#include "ui/qt/qt_text.h"
#include "ui/value_text.h"

namespace dbs::ui::qt {

// The red part sits in the low byte, green in the next and blue in the third, so 0x0000FF gives
// pure red and 0xFF0000 pure blue.
QColor ColorOf(Rgb rgb) { return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>((rgb >> 16) & 0xFF)); }

// ---------------------------------------------------------------- view

GridTableView::GridTableView(QWidget* parent) : QTableView(parent) {
  setShowGrid(false);  // drawn below, in black
  verticalHeader()->hide();
  // Fixed section sizes keep every row at the height FitRowsToFont sets.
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
  // A font 16 pixels high gives rows of 20 pixels; the header is given the view's font so it
  // changes along with the rows.
  int h = fontMetrics().height() + 4;
  verticalHeader()->setMinimumSectionSize(h);
  verticalHeader()->setDefaultSectionSize(h);
  horizontalHeader()->setFont(font());
}

void GridTableView::SetScrollOnlyWhenNarrow(bool on) {
  // While this is off, UpdateScrollPolicy leaves the horizontal scroll bar policy as it is.
  scroll_when_narrow_ = on;
  UpdateScrollPolicy();
}

void GridTableView::resizeEvent(QResizeEvent* event) {
  // The room for columns depends on the width, so each resize decides again whether a horizontal
  // bar is needed.
  QTableView::resizeEvent(event);
  UpdateScrollPolicy();
}

void GridTableView::UpdateScrollPolicy() {
  if (!scroll_when_narrow_) return;
  // The room the columns have without a horizontal bar: the view less its
  // frame and a vertical bar.
  int room = width() - 2 * frameWidth() - verticalHeader()->width();
  if (verticalScrollBar()->isVisible()) room -= verticalScrollBar()->width();
  // For a width of 400, a frame of 1 and a vertical bar of 16, room is 382; columns 390 wide then
  // get a bar as needed, columns 380 wide get none.
  setHorizontalScrollBarPolicy(horizontalHeader()->length() > room ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void GridTableView::paintEvent(QPaintEvent* event) {
  // The grid goes over the cells after Qt has painted them: a line under each visible row and a
  // divider at the right edge of each visible column.
  QTableView::paintEvent(event);
  QAbstractItemModel* m = model();
  if (!m) return;
  QPainter p(viewport());
  p.setPen(QPen(Qt::black, 1));
  const int height = viewport()->height();
  // Stays -1 when no row is visible; the dividers are then skipped unless they run the full
  // height.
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
  // With full_height_ the dividers run down the whole viewport; otherwise they stop under the last
  // row.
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
  // The count is read once here and again only in Reload, while data() checks against the live
  // vector, so rows that were dropped in the meantime show as empty cells.
  count_ = LiveRowCount();
  column_count_ = static_cast<int>(columns_.size());
}

int ArrayModel::LiveRowCount() const {
  // Qt counts rows in int, so larger vectors are clamped to INT_MAX.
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
      // Number values are right-aligned; every other value and every missing cell is left-aligned.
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
    : QAbstractTableModel(parent), source_(std::move(source)) {
  // Negative counts become 0.
  count_ = source_.row_count ? std::max<int64_t>(0, source_.row_count()) : 0;
  // Without line, go_top or skip nothing can be read, so the model shows no rows; go_bottom is
  // optional and MoveTo works without it.
  if (!source_.line || !source_.go_top || !source_.skip) count_ = 0;
  // shown_count_ is the count the view has been told; count_ can later fall below it until the
  // queued removal in ShrinkTo runs.
  shown_count_ = count_;
}

int RecordWindowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::min<int64_t>(shown_count_, INT_MAX));
}

int RecordWindowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(source_.headers.size());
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
  if (section < 0 || static_cast<size_t>(section) >= source_.headers.size()) return {};
  return ToQt(source_.headers[static_cast<size_t>(section)]);
}

void RecordWindowModel::Reload() {
  beginResetModel();
  cache_.clear();
  // -1 marks the source position as unknown, so MoveTo will not skip from it.
  pos_ = -1;
  count_ = source_.row_count && source_.line && source_.go_top && source_.skip
               ? std::max<int64_t>(0, source_.row_count())
               : 0;
  shown_count_ = count_;
  endResetModel();
}

const std::vector<std::string>& RecordWindowModel::Row(int64_t row) const {
  static const std::vector<std::string> kNone;
  // Rows outside the current count, or ones a fetch could not reach, read as an empty vector.
  if (row < 0 || row >= count_) return kNone;
  auto it = cache_.find(row);
  if (it == cache_.end()) {
    Fetch(row);
    it = cache_.find(row);
    if (it == cache_.end()) return kNone;
  }
  return it->second;
}

void RecordWindowModel::Fetch(int64_t row) const {
  int64_t start;
  // A row just below the cache starts the next block, and a row just above it ends the block
  // before it. Any other row lands a quarter into a fresh block, which is pulled back so it still
  // ends at count_; for row 9990 of 10000 the block starts at 10000 - kBlock.
  if (!cache_.empty() && row == cache_.rbegin()->first + 1) {
    start = row;  // scrolling down: the next block
  } else if (!cache_.empty() && row == cache_.begin()->first - 1) {
    start = std::max<int64_t>(0, row - kBlock + 1);  // scrolling up: the block before
  } else {
    start = std::max<int64_t>(0, std::min(row - kBlock / 4, count_ - kBlock));
  }
  int64_t end = std::min(count_, start + kBlock);
  if (!MoveTo(start)) return;
  for (int64_t r = start; r < end; ++r) {
    if (r > start) {
      // Rows after the first are reached one skip(1) at a time; skipped counts the distance moved.
      int64_t moved = source_.skip(1);
      reads_.skipped += moved < 0 ? -moved : moved;
      if (moved != 1) {
        // No move means the source ended, so it holds exactly r rows and stands on row r - 1. Any
        // other result leaves the position unknown.
        if (moved == 0) ShrinkTo(r);  // the source ended early
        pos_ = moved == 0 ? r - 1 : -1;
        break;
      }
    }
    pos_ = r;
    if (cache_.find(r) == cache_.end()) {
      // Rows already cached are not read again, but pos_ still follows the source.
      cache_[r] = source_.line();
      ++reads_.lines;
    }
  }
  TrimCache(row);
}

bool RecordWindowModel::MoveTo(int64_t target) const {
  // The cheapest start wins, measured in rows: the current position, the top, or the bottom (only
  // when go_bottom exists). Ties go to the current position, then the top. With 1000 rows, pos_
  // 400 and target 950, the distances are 550, 950 and 49, so it goes to the bottom and skips -49.
  int64_t from_top = target;
  int64_t from_bottom = source_.go_bottom ? count_ - 1 - target : INT64_MAX;
  int64_t from_here = pos_ >= 0 ? (target > pos_ ? target - pos_ : pos_ - target) : INT64_MAX;
  int64_t base;
  if (from_here <= from_top && from_here <= from_bottom) {
    base = pos_;
  } else if (from_top <= from_bottom) {
    source_.go_top();
    ++reads_.jumps;
    base = 0;
  } else {
    source_.go_bottom();
    ++reads_.jumps;
    base = count_ - 1;
  }
  int64_t want = target - base;
  int64_t moved = want == 0 ? 0 : source_.skip(want);
  reads_.skipped += moved < 0 ? -moved : moved;
  if (moved == want) {
    pos_ = target;
    return true;
  }
  // The source holds fewer rows than it reported.
  if (want > 0) {
    // A short forward move stopped at the source's last row, so the count becomes that row plus
    // one.
    pos_ = base + moved;
    ShrinkTo(pos_ + 1);
  } else {
    // Went up from the bottom and met the top early: the rows above the
    // bottom are all there are.
    pos_ = 0;
    // With skip(-49) moving only -20, the top was reached 20 rows above the bottom, so there are
    // 21 rows.
    ShrinkTo(-moved + 1);
  }
  return pos_ == target;
}

void RecordWindowModel::ShrinkTo(int64_t count) const {
  // Only ever lowers the count. Cached rows at or beyond the new count are dropped, and at most
  // one notification is queued at a time.
  if (count >= count_) return;
  count_ = std::max<int64_t>(0, count);
  for (auto it = cache_.lower_bound(count_); it != cache_.end();) it = cache_.erase(it);
  if (shrink_pending_) return;
  shrink_pending_ = true;
  // The view may not be told while it is drawing: tell it afterwards.
  auto* self = const_cast<RecordWindowModel*>(this);
  QMetaObject::invokeMethod(
      self,
      [self] {
        self->shrink_pending_ = false;
        // If Reload ran in the meantime, shown_count_ already equals count_ and nothing is
        // removed.
        if (self->count_ < self->shown_count_) {
          self->beginRemoveRows(QModelIndex(), static_cast<int>(self->count_), static_cast<int>(self->shown_count_ - 1));
          self->shown_count_ = self->count_;
          self->endRemoveRows();
        }
      },
      Qt::QueuedConnection);
}

void RecordWindowModel::TrimCache(int64_t around) const {
  const int64_t keep = 4 * kBlock;
  // Once the cache holds more than four blocks, only rows within two blocks either side of
  // `around` are kept.
  if (static_cast<int64_t>(cache_.size()) <= keep) return;
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->first < around - keep / 2 || it->first > around + keep / 2)
      it = cache_.erase(it);
    else
      ++it;
  }
}

// ---------------------------------------------------------------- work area source

namespace {
WorkArea* AreaNumbered(int n) {
  // A linear search of the open work areas; nullptr when no area has that number.
  for (WorkArea* wa : OpenWorkAreas())
    if (wa->area_number() == n) return wa;
  return nullptr;
}
}  // namespace

RecordSource WorkAreaSource(int area) {
  RecordSource s;
  // The headers are taken once, from the field names at creation. Every callback looks the area up
  // anew, so a closed area yields empty lines and no moves.
  if (WorkArea* wa = AreaNumbered(area))
    for (const FieldDef& f : wa->Fields()) s.headers.push_back(f.name);
  s.line = [area] {
    std::vector<std::string> cells;
    WorkArea* wa = AreaNumbered(area);
    if (!wa) return cells;
    for (int i = 1; i <= wa->FieldCount(); ++i) {
      Value v;
      wa->GetValue(i, &v);
      cells.push_back(ValueText(v));
    }
    return cells;
  };
  s.go_top = [area] {
    if (WorkArea* wa = AreaNumbered(area)) wa->GoTop();
  };
  s.go_bottom = [area] {
    if (WorkArea* wa = AreaNumbered(area)) wa->GoBottom();
  };
  s.skip = [area](int64_t n) -> int64_t {
    WorkArea* wa = AreaNumbered(area);
    if (!wa) return 0;
    int64_t moved = 0;
    const int64_t step = n < 0 ? -1 : 1;
    // Records are stepped one at a time, so the ends can be met exactly and the result is the
    // number of records actually moved.
    while (moved != n) {
      if (!wa->Skip(step)) break;
      // Eof after a forward step means the area passed its last record; that step is undone and
      // not counted.
      if (step > 0 && wa->Eof()) {
        wa->Skip(-1);  // back from the phantom record to the last one
        break;
      }
      if (step < 0 && wa->Bof()) break;
      moved += step;
    }
    return moved;
  };
  s.row_count = [area]() -> int64_t {
    WorkArea* wa = AreaNumbered(area);
    if (!wa) return 0;
    // With a controlling order, its key count is used if it is a number; otherwise the record
    // count is used, which stays 0 when RecordCount does not set it.
    if (wa->ControllingOrder() > 0) {
      Value v;
      if (wa->OrderInfo(OrderItem::kKeyCount, OrderRef::Controlling(), &v) && v.IsNumber())
        return static_cast<int64_t>(v.number());
    }
    uint32_t n = 0;
    wa->RecordCount(&n);
    return n;
  };
  return s;
}

}  // namespace dbs::ui::qt
