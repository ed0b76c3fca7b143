// The browses: a table view with black dividers, the model of an array
// browse over a program variable, and the model of a record browse that
// reads rows on demand through a RecordSource, a window at a time.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ui/toolkit.h"

namespace dbs::ui::qt {

QColor ColorOf(Rgb rgb);

// A table view without row numbers whose column and row dividers are black
// lines; with full-height dividers the column lines run down to the bottom
// of the view even below the last row.
class GridTableView : public QTableView {
 public:
  explicit GridTableView(QWidget* parent = nullptr);
  void SetFullHeightDividers(bool on) { full_height_ = on; }
  // Sizes the rows for the view's font.
  void FitRowsToFont();
  // No horizontal scroll bar while every column fits; one appears when the
  // view is narrower than its columns (a dialog made smaller than its
  // template), so that no column is out of reach.
  void SetScrollOnlyWhenNarrow(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateScrollPolicy();
  bool full_height_ = true;
  bool scroll_when_narrow_ = false;
};

// The rows of a program variable, read each time a cell is drawn. The row
// count is taken at construction and at Reload(), so that the variable can
// be refilled between refreshes.
class ArrayModel final : public QAbstractTableModel {
 public:
  ArrayModel(const Rows* rows, std::vector<BrowseColumn> columns, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reload();
  int LiveRowCount() const;

 private:
  const Rows* rows_;
  std::vector<BrowseColumn> columns_;
  int count_ = 0;
  int column_count_ = 0;
};

// How much a record browse has read from its source.
struct SourceReads {
  int64_t lines = 0;       // rows read
  int64_t skipped = 0;     // rows moved over by skips
  int64_t jumps = 0;       // go-top and go-bottom calls
};

// Rows of a RecordSource, read when the view needs them: the model keeps a
// window of rows around the ones last shown and moves the source from its
// current position, its top or its bottom, whichever is nearest. It never
// walks the whole source, so a source of any size opens at once.
class RecordWindowModel final : public QAbstractTableModel {
 public:
  explicit RecordWindowModel(RecordSource source, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Drops what was read and takes the row count afresh.
  void Reload();
  const SourceReads& reads() const { return reads_; }
  // The cells of row `row` (from 0), read if needed.
  const std::vector<std::string>& Row(int64_t row) const;
  static constexpr int64_t kBlock = 64;

 private:
  void Fetch(int64_t row) const;
  // Moves the source to row `target`; false when the source ended before it.
  bool MoveTo(int64_t target) const;
  void ShrinkTo(int64_t count) const;
  void TrimCache(int64_t around) const;

  RecordSource source_;
  mutable int64_t count_ = 0;
  mutable int64_t pos_ = -1;  // the source's current row; -1: unknown
  mutable std::map<int64_t, std::vector<std::string>> cache_;
  mutable SourceReads reads_;
  mutable bool shrink_pending_ = false;
  int64_t shown_count_ = 0;  // the count the view was told
};

// A record source over work area `area`: its fields in field order, its
// records in its controlling order, cells as value text.
RecordSource WorkAreaSource(int area);

}  // namespace dbs::ui::qt
