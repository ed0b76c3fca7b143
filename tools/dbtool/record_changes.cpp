#include "tools/dbtool/record_changes.h"

#include <iterator>
#include <string_view>

#include "engine/dbf/dbf_area.h"
#include "tools/dbtool/dbtool.h"

namespace dbtool {

namespace {

json ParseLine(std::string_view text) {
  json obj;
  try {
    obj = json::parse(text);
  } catch (const json::exception& e) {
    Fail(std::string("not JSON: ") + e.what());
  }
  return obj;
}

// The record a checked line names.
uint32_t RecnoOf(const json& obj, uint32_t record_count) {
  auto it = obj.find("_recno");
  if (it == obj.end()) Fail("no \"_recno\": each line names the record it changes");
  const json& v = *it;
  // An unsigned number above 2^63 is not a record number either.
  if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > record_count) ||
      v.get<int64_t>() < 1 || v.get<int64_t>() > record_count)
    Fail("_recno must be a record number from 1 to " + std::to_string(record_count) + ", not " + v.dump());
  return static_cast<uint32_t>(v.get<int64_t>());
}

}  // namespace

RecordChanges::RecordChanges(dbs::WorkArea* wa, std::istream& in, uint32_t record_count) : wa_(wa) {
  text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  int number = 0;
  for (size_t begin = 0; begin < text_.size();) {
    size_t end = text_.find('\n', begin);
    if (end == std::string::npos) end = text_.size();
    ++number;
    std::string_view line(text_.data() + begin, end - begin);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      try {
        json obj = ParseLine(line);
        CheckRecordJson(wa_, obj);
        lines_.push_back(Line{number, begin, line.size(), RecnoOf(obj, record_count)});
      } catch (const Failure& f) {
        Fail("line " + std::to_string(number) + ": " + f.message + "; nothing was changed");
      }
    }
    begin = end + 1;
  }
}

void RecordChanges::Apply(bool shared) {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    auto fail = [&](const std::string& why) {
      // What this line already put into the record buffer must not be
      // written when the table is closed on the way out.
      if (auto* table = dynamic_cast<dbs::DbfArea*>(wa_)) table->DiscardChanges();
      Fail("line " + std::to_string(l.number) + ": " + why +
           (i == 0 ? std::string("; nothing was changed")
                   : "; the " + std::to_string(i) + " lines before it were applied"));
    };
    json obj = ParseLine(std::string_view(text_.data() + l.begin, l.size));
    if (!wa_->GoTo(l.recno)) fail("cannot go to record " + std::to_string(l.recno));
    if (shared) {
      bool locked = false;
      wa_->Lock(dbs::LockMethod::kRecordOnly, 0, &locked);
      if (!locked) fail("record " + std::to_string(l.recno) + " is locked by another user");
    }
    try {
      PutRecordJson(wa_, obj);
    } catch (const Failure& f) {
      fail(f.message);
    }
    auto del = obj.find("_deleted");
    if (del != obj.end() && !(del->get<bool>() ? wa_->Delete() : wa_->Recall()))
      fail("cannot change the deletion mark of record " + std::to_string(l.recno));
    if (!wa_->WriteBack()) fail("cannot write record " + std::to_string(l.recno));
    if (shared) wa_->Unlock(0);
  }
}

}  // namespace dbtool
