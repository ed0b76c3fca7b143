/*
 * Reads all of the input at once, parses every non-blank line with the record parser and checks
 * its "_recno" against the table's record count, keeping only each line's place in the text and
 * its record number. Apply later parses each kept line again and, in input order, moves to its
 * record, locks it in shared use, applies the fields and the deletion mark, and writes the record
 * back.
 */
#include "tools/dbtool/record_changes.h"

#include <iterator>
#include <string_view>

#include "tools/dbtool/dbtool.h"

namespace dbtool {

RecordChanges::RecordChanges(dbs::DbfArea* table, std::istream& in, uint32_t record_count)
    : table_(table), parser_(table) {
  text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::string error;
  int number = 0;
  // A last line without a line end ends at the text's end; a final '\n' adds no empty line, since
  // begin then equals the size.
  for (size_t begin = 0; begin < text_.size();) {
    size_t end = text_.find('\n', begin);
    if (end == std::string::npos) end = text_.size();
    ++number;
    std::string_view line(text_.data() + begin, end - begin);
    auto bad = [number](const std::string& why) {
      Fail("line " + std::to_string(number) + ": " + why + "; nothing was changed");
    };
    // Lines of only spaces, tabs or carriage returns are skipped but still counted, so the numbers
    // in messages match the input.
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      if (!parser_.Parse(line, &error)) bad(error);
      const RecnoKey& k = parser_.recno();
      if (!k.present) bad("no \"_recno\": each line names the record it changes");
      // The value is named only when it is whole: with 100 records, a _recno of 0 gives "from 1 to
      // 100, not 0".
      if (!k.whole || k.value < 1 || k.value > record_count)
        bad("_recno must be a record number from 1 to " + std::to_string(record_count) +
            (k.whole ? ", not " + std::to_string(k.value) : std::string()));
      lines_.push_back(Line{number, begin, line.size(), static_cast<uint32_t>(k.value)});
    }
    begin = end + 1;
  }
}

void RecordChanges::Apply(bool shared) {
  std::string error;
  // The index i is also the count of lines already applied, which the failure message reports.
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    auto fail = [&](const std::string& why) {
      // What this line already put into the record buffer must not be
      // written when the table is closed on the way out.
      table_->DiscardChanges();
      Fail("line " + std::to_string(l.number) + ": " + why +
           (i == 0 ? std::string("; nothing was changed")
                   : "; the " + std::to_string(i) + " lines before it were applied"));
    };
    // Checked before: it reads the same again.
    if (!parser_.Parse(std::string_view(text_.data() + l.begin, l.size), &error)) fail(error);
    if (!table_->GoTo(l.recno)) fail("cannot go to record " + std::to_string(l.recno));
    if (shared) {
      bool locked = false;
      table_->Lock(dbs::LockMethod::kRecordOnly, 0, &locked);
      if (!locked) fail("record " + std::to_string(l.recno) + " is locked by another user");
    }
    if (!parser_.Apply(&error)) fail(error);
    // With no "_deleted" the mark is left as it is; true deletes the record, false recalls it.
    if (parser_.deleted() && !(*parser_.deleted() ? table_->Delete() : table_->Recall()))
      fail("cannot change the deletion mark of record " + std::to_string(l.recno));
    if (!table_->WriteBack()) fail("cannot write record " + std::to_string(l.recno));
    if (shared) table_->Unlock(0);
  }
}

}  // namespace dbtool
