// CSV as RFC 4180 describes it: a header row, fields separated by commas,
// a field quoted when it holds a comma, a quote, CR or LF (quotes doubled),
// records ended by CR LF. Text is UTF-8; numbers keep the digits the table
// stores; NULL is an empty field.
#include "tools/dbtool/export.h"
#include "tools/dbtool/dbtool.h"

namespace dbtool {

namespace {

class CsvSink final : public ExportSink {
 public:
  explicit CsvSink(std::FILE* out) : out_(out) {}

  void BeginTable(const std::string&, const std::vector<ExportColumn>& columns) override {
    line_ = "_recno,_deleted";
    for (const ExportColumn& c : columns) {
      line_ += ',';
      Quote(c.name);
    }
    End();
  }

  void Row(uint32_t recno, bool deleted, const std::vector<ExportValue>& values) override {
    line_ = std::to_string(recno);
    line_ += deleted ? ",1" : ",0";
    for (const ExportValue& v : values) {
      line_ += ',';
      if (v.kind != ExportValue::Kind::kNull) Quote(v.text);
    }
    End();
  }

  void EndTable() override {
    if (std::fflush(out_) != 0 || std::ferror(out_)) Fail("cannot write the CSV output");
  }

 private:
  void Quote(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) {
      line_ += s;
      return;
    }
    line_ += '"';
    for (char c : s) {
      if (c == '"') line_ += '"';
      line_ += c;
    }
    line_ += '"';
  }
  void End() {
    line_ += "\r\n";
    if (std::fwrite(line_.data(), 1, line_.size(), out_) != line_.size()) Fail("cannot write the CSV output");
  }

  std::FILE* out_;
  std::string line_;
};

}  // namespace

std::unique_ptr<ExportSink> MakeCsvSink(std::FILE* out) { return std::make_unique<CsvSink>(out); }

}  // namespace dbtool
