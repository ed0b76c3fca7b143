// The error log's bytes: the exact report for a known error with known
// facts, tables, procedures and windows, and the shape of a report filled
// from the running machine.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "errors/error_report.h"
#include "errors/proc_frame.h"
#include "platform/process.h"
#include "tests/errors/error_fixture.h"

namespace dbs::test {
namespace {

using ui::ErrorChoice;

// Splits on CRLF only. Text after the last CRLF, such as the lone end byte of a log, becomes the
// last element; a trailing CRLF adds no empty element, and empty input gives no lines.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find("\r\n", p);
    if (e == std::string::npos) {
      out.push_back(bytes.substr(p));
      break;
    }
    out.push_back(bytes.substr(p, e - p));
    p = e + 2;
  }
  return out;
}

class ErrorReportTest : public ErrorSysTest {
 protected:
  // KUNDEN (DBF, three records, on record 2) in area 1 and ARTIKEL (DBFCDX,
  // two records, two tags, at the end of file) in area 3, the current one.
  void OpenTables() {
    // KUNDEN goes to area 1 and gets three blank records; DBGOTO(2) makes record 2 current, as the
    // report shows.
    std::string k = data_.File("KUNDEN.DBF");
    ASSERT_TRUE(DBCREATE(k, std::vector<FieldSpec>{{"NAME", "C", 10, 0}}, "DBF"));
    DBSELECTAREA(1);
    ASSERT_TRUE(DBUSEAREA(false, "DBF", k));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(DBAPPEND());
    DBGOTO(Value::Integer(2));
    std::string a = data_.File("ARTIKEL.DBF");
    ASSERT_TRUE(DBCREATE(a, std::vector<FieldSpec>{{"NR", "N", 5, 0}, {"NAME", "C", 10, 0}, {"DATUM", "D", 8, 0}},
                         "DBFCDX"));
    DBSELECTAREA(3);
    ASSERT_TRUE(DBUSEAREA(false, "DBFCDX", a, "", false));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(DBAPPEND());
    // Two tags. Focusing ART2 makes the report mark its line with "=>".
    ASSERT_TRUE(ORDCREATE("", "ART1", "NR"));
    ASSERT_TRUE(ORDCREATE("", "ART2", "UPPER(NAME)+STR(NR,5)+DTOS(DATUM)+NAME"));
    ORDSETFOCUS(OrderRef::Name("ART2"));
    // Going to the bottom and skipping one past it leaves EOF true and RecNo at 3, one more than
    // the record count, as the report lists.
    DBGOBOTTOM();
    DBSKIP(1);
    ASSERT_TRUE(DBEOF());
  }
};

TEST_F(ErrorReportTest, ExactBytesOfAReport) {
  OpenTables();
  // Moving the clock on by 3723000 ms makes the elapsed time read 1 hours 2 mins 3 secs.
  env_.SetNow(env_.NowMillis() + 3'723'000);
  // This single percentage fills all three free-memory lines of the report.
  tk_.SetFreeResourcePercent(90);

  ErrorRecord e;
  e.gen_code = gen::kWrite;
  e.sub_code = 1011;
  e.subsystem = "DBFCDX";
  e.description = "Write error";
  e.file_name = "/data/ARTIKEL.DBF";
  // One argument of each type, so the Args list shows each type letter: C, N, L, U, D and A.
  e.args = {Value::Char("ARTIKEL"), Value::Integer(3),           Value::Logical(true),
            Value::Nil(),           Value::Date(FixedFacts().today), Value::Array({Value::Integer(1)})};
  e.can_default = true;

  ProcFrame main_frame("app/main.cpp", 40, "MAIN");
  // NET_USE carries four parameters, which the report lists under its name; MAIN has none, so only
  // its name appears.
  ProcFrame use_frame("access/net_open.cpp", 77, "NET_USE", std::string("/data/KUNDEN.DBF"), 3, 5, true);
  // The error is raised inside two nested run boxes within an active dialog, and the report's
  // window list is compared below. The answer is queued before Activate starts the dialog's
  // action.
  auto dlg = tk_.NewDialog({"INDEX", {}, "Datenbank-Service", std::nullopt, false, true});
  tk_.PlayDialog([&](ui::HeadlessDialog&) {
    ui::MSGRUN("a", "Bitte warten.......", [&] {
      ui::MSGRUN("b", "Bitte warten.......", [&] { ERRORDIALOG(e); });
    });
  });
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  dlg->Activate();
  ExpectScriptDone(tk_);

  // The expected log ends with the 0x1A byte and no CRLF after it.
  const std::string expected = W(
      "Anwendung\r\n"
      "==========\r\n"
      "   Pfad und Name : /opt/dbservice/dbservice (64 bits)\r\n"
      "   Größe : 1,234,567 bytes\r\n"
      "   Zeit ab Start : 1 hours 2 mins 3 secs \r\n"
      "   Fehler aufgetreten am : 05.03.2024, 14:07:09\r\n"
      "   Fehler Beschreibung : Error DBFCDX/1011  Write error: /data/ARTIKEL.DBF\r\n"
      "   Args:\r\n"
      "     [   1] = C   ARTIKEL\r\n"
      "     [   2] = N   3\r\n"
      "     [   3] = L   .T.\r\n"
      "     [   4] = U   \r\n"
      "     [   5] = D   05.03.2024\r\n"
      "     [   6] = A   { ... }\r\n"
      "\r\n"
      "Stack Aufrufe\r\n"
      "===========\r\n"
      "   Aufruf von : net_open.cpp => NET_USE(77)\r\n"
      "   Aufruf von : main.cpp => MAIN(40)\r\n"
      "\r\n"
      "System\r\n"
      "======\r\n"
      "   CPU type: Test CPU 2600 Mhz\r\n"
      "   Hardware Memory: 8193 megs\r\n"
      "\r\n"
      "   Freier System-Speicher : 90 %\r\n"
      "   GDI    Speicher : 90 %\r\n"
      "   Anwendungen   Speicher : 90 %\r\n"
      "\r\n"
      "   Compiler-Version: GCC 12.2.0, C++ 202002\r\n"
      "   Windows-Version: 6.1, Stand 0-18-amd64 Linux #1 SMP\r\n"
      "\r\n"
      "   laufende Windows-Anwendungen gesamt : 2\r\n"
      "      1 Bitte warten.......\r\n"
      "      2 Datenbank-Service\r\n"
      "\r\n"
      "Variable in Gebrauch \r\n"
      "====================\r\n"
      "   Prozedur     Typ   Wert\r\n"
      "   ==========================\r\n"
      "   NET_USE\r\n"
      "     Param   1:    C    \"/data/KUNDEN.DBF\"\r\n"
      "     Param   2:    N    3\r\n"
      "     Param   3:    N    5\r\n"
      "     Param   4:    L    .T.\r\n"
      "   MAIN\r\n"
      "\r\n"
      "Genutzte RDDs\r\n"
      "=============\r\n"
      "   DBF\r\n"
      "   DBFFPT\r\n"
      "   DBFNTX\r\n"
      "   DBFCDX\r\n"
      "   DBFBLOB\r\n"
      "\r\n"
      "geöffnete Datenbank  \r\n"
      "===================\r\n"
      "\r\n"
      "  1:    KUNDEN                             RddName: DBF\r\n"
      "     ==============================\r\n"
      "     RecNo    RecCount    BOF   EOF\r\n"
      "          2            3      .F.   .F.\r\n"
      "\r\n"
      "     geöffnete Indexdateien                        TagName\r\n"
      "\r\n"
      "     Relationen geöffnet : \r\n"
      "\r\n"
      "  3: => ARTIKEL                            RddName: DBFCDX\r\n"
      "     ==============================\r\n"
      "     RecNo    RecCount    BOF   EOF\r\n"
      "          3            2      .F.   .T.\r\n"
      "\r\n"
      "     geöffnete Indexdateien                        TagName\r\n"
      "           NR                                 ART1\r\n"
      "        => UPPER(NAME)+STR(NR,5)+DTOS(DATUM)+NAME ART2\r\n"
      "\r\n"
      "     Relationen geöffnet : \r\n"
      "\r\n"
      "genutzte Klassen :\r\n"
      "==================\r\n"
      "\r\n"
      "Speicher Analyse\r\n"
      "================\r\n"
      "\r\n"
      "   Dynamischer Speicher-Verbrauch :\r\n"
      "      Aktueller Wert :    5242880 bytes\r\n"
      "      Höchster Wert :    7340032 bytes\r\n"
      "\x1A");
  std::string got = ReadFileBytes(Log(1));
  // On a mismatch this first reports the first differing line, so the failure stays readable
  // before the full comparison below.
  if (got != expected) {
    auto g = SplitLines(got), w = SplitLines(expected);
    for (size_t i = 0; i < std::max(g.size(), w.size()); ++i) {
      std::string gl = i < g.size() ? g[i] : "<none>", wl = i < w.size() ? w[i] : "<none>";
      if (gl != wl) {
        ADD_FAILURE() << "first difference in line " << i + 1 << ":\n got: [" << U(gl) << "]\nwant: [" << U(wl) << "]";
        break;
      }
    }
  }
  EXPECT_EQ(got, expected);
  // The dialog lists the same call-stack lines.
  ASSERT_EQ(tk_.error_dialogs().size(), 1u);
  EXPECT_EQ(tk_.error_dialogs()[0].stack_lines,
            (std::vector<std::string>{"   Aufruf von : net_open.cpp => NET_USE(77)", "   Aufruf von : main.cpp => MAIN(40)"}));
}

TEST_F(ErrorReportTest, ReportWithoutArgumentsTablesOrProcedures) {
  ErrorRecord e;
  e.gen_code = gen::kCorruption;
  e.sub_code = 1012;
  e.subsystem = "DBF";
  e.description = "Corruption detected";
  e.operation = "DBUSEAREA";
  e.can_default = true;
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  ERRORDIALOG(e);
  auto lines = SplitLines(ReadFileBytes(Log(1)));
  // Returns the index of the first line equal to the heading; if there is none it records a
  // failure and returns 0.
  auto at = [&](const std::string& heading) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i] == heading) return i;
    ADD_FAILURE() << "no heading " << U(heading);
    return size_t{0};
  };
  // With no file name, the operation follows the colon.
  EXPECT_EQ(lines[6], "   Fehler Beschreibung : Error DBF/1012  Corruption detected: DBUSEAREA");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "Stack Aufrufe");
  size_t stack = at("Stack Aufrufe");
  // Heading, underline, then a blank line: with no procedures there are no stack lines.
  EXPECT_EQ(lines[stack + 2], "");  // no procedures: the heading stands alone
  EXPECT_EQ(lines[stack + 3], "System");
  size_t tables = at(W("geöffnete Datenbank  "));
  EXPECT_EQ(lines[tables + 2], "");
  EXPECT_EQ(lines[tables + 3], "genutzte Klassen :");
  EXPECT_EQ(lines.back(), "\x1A");
  EXPECT_EQ(lines[lines.size() - 2], W("      Höchster Wert :    7340032 bytes"));
}

// The facts of the running machine, compared by shape.
TEST_F(ErrorReportTest, ReportFromTheRunningMachine) {
  // A null probe makes the report read the real machine instead of the fixture's fixed facts, so
  // lines are matched by shape with regexes.
  ErrorSysOptions o = GetErrorSysOptions();
  o.probe = nullptr;
  SetErrorSysOptions(o);
  ErrorRecord e;
  e.gen_code = gen::kRead;
  e.sub_code = 1010;
  e.subsystem = "DBF";
  e.can_default = true;
  tk_.AnswerErrorDialog({ErrorChoice::kDefault, false, nullptr});
  ERRORDIALOG(e);
  std::string bytes = ReadFileBytes(Log(1));
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.back(), '\x1A');
  auto lines = SplitLines(bytes);
  ASSERT_GT(lines.size(), 30u);
  // The bit count is derived from the pointer size, e.g. 8 bytes gives "64 bits".
  EXPECT_EQ(lines[2], "   Pfad und Name : " + platform::ProgramPath() + " (" + std::to_string(sizeof(void*) * 8) + " bits)");
  EXPECT_TRUE(std::regex_match(lines[3].substr(W("   Größe : ").size()), std::regex("[ 0-9,]{9,} bytes"))) << lines[3];
  EXPECT_TRUE(std::regex_match(lines[5], std::regex("   Fehler aufgetreten am : " + Dtoc(Today()) +
                                                    ", [0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
      << lines[5];
  auto find = [&](const std::string& re) {
    for (const std::string& l : lines)
      if (std::regex_match(l, std::regex(re))) return true;
    ADD_FAILURE() << "no line like " << re;
    return false;
  };
  find("   CPU type: .* [0-9]+ Mhz");
  find("   Hardware Memory: [1-9][0-9]* megs");
  find("   Freier System-Speicher : [0-9]+ %");
  find("   Compiler-Version: .+");
  find("   Windows-Version: [0-9]+\\.[0-9]+, Stand .*");
  find("      Aktueller Wert : +[1-9][0-9]* bytes");
}

// Of 80 frames only the first 72 become stack lines.
TEST(StackLinesTest, AtMost72Lines) {
  std::vector<ProcInfo> stack(80, ProcInfo{"m.cpp", "P", 1, {}});
  EXPECT_EQ(StackLines(stack).size(), 72u);
  // LogFileBytes ends each line with CRLF, including an empty one, and appends the 0x1A byte.
  EXPECT_EQ(LogFileBytes({"a", ""}), "a\r\n\r\n\x1A");
}

}  // namespace
}  // namespace dbs::test
