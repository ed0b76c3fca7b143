// The browses: a table view with black dividers, the model of an array
// browse over a program variable, and the model of a record browse that
// reads rows on demand through a RecordSource, a window at a time.
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/record_window.h"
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

// Rows of a RecordSource for a table view, read a window at a time
// (ui/record_window.h).
class RecordWindowModel final : public QAbstractTableModel {
 public:
  explicit RecordWindowModel(RecordSource source, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Drops what was read and takes the row count afresh.
  void Reload();
  const SourceReads& reads() const { return window_.reads(); }
  // The cells of row `row` (from 0), read if needed.
  const std::vector<std::string>& Row(int64_t row) const;
  static constexpr int64_t kBlock = RecordWindow::kBlock;

 private:
  // Tells the view, once it has finished drawing, that the source ended early.
  void TellShrink();

  mutable RecordWindow window_;
  bool shrink_pending_ = false;
  int64_t shown_count_ = 0;  // the count the view was told
};

}  // namespace dbs::ui::qt
