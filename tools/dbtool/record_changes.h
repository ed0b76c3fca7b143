// Changes of existing records given as JSON lines, for `dbtool update`
// without a record number: each line an object with "_recno", optionally
// "_deleted", and the fields to change.
//
// All of the input is read and every line checked against the table (JSON,
// record number in range, field names, types, widths) before the first one
// is applied, so that a bad line changes nothing. The lines are kept as text
// and read a second time when applied: the text is the most compact form of
// a checked change, and reading it again costs little next to writing the
// record and its keys.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "engine/dbf/dbf_area.h"
#include "tools/dbtool/json/record_parser.h"

namespace dbtool {

class RecordChanges {
 public:
  // Reads every line of `in` and checks it against `table`, whose records
  // are numbered 1..`record_count`; fails naming the first bad line, before
  // anything is changed.
  RecordChanges(dbs::DbfArea* table, std::istream& in, uint32_t record_count);

  size_t size() const { return lines_.size(); }

  // Applies the changes in order, each record written before the next line
  // is taken; in shared use each under its record lock, released once the
  // record is written. Fails naming the line whose record could not be
  // locked or written, and saying how many lines before it were applied.
  void Apply(bool shared);

 private:
  struct Line {
    int number = 0;    // 1-based line of the input
    size_t begin = 0;  // the text in text_
    size_t size = 0;
    uint32_t recno = 0;
  };

  dbs::DbfArea* table_;
  RecordParser parser_;
  std::string text_;
  std::vector<Line> lines_;  // the non-blank lines
};

}  // namespace dbtool
