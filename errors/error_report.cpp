/*
 * Builds the error report as text lines, section by section, from the error record, the gathered
 * ReportInput and the engine's open work areas. It then turns those lines into log-file bytes and
 * places them in one of ten rotating log files. ReportLines calls the section builders in a fixed
 * order, and each appends to the same vector; every section after the first opens with an empty
 * line. StackLines serves the stack section and is public as well. Both it and the variable
 * section stop after kMaxStackLines frames.
 */
#include "errors/error_report.h"

#include <cstdio>

#include "engine/core/date.h"
#include "engine/workarea/api.h"
#include "errors/error_text.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "ui/value_text.h"

namespace dbs {

using errtext::Num;
using errtext::PadRight;

namespace {

std::string Logical(bool b) { return b ? ".T." : ".F."; }

std::string ClockText(int h, int m, int s) {
  char buf[16];
  // Each part takes two digits, zero-filled, so 9, 5 and 3 give 09:05:03.
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", h, m, s);
  return buf;
}

void Application(const ErrorRecord& e, const ReportInput& in, std::vector<std::string>& out) {
  const SystemFacts& f = in.facts;
  out.push_back("Anwendung");
  out.push_back("==========");
  out.push_back("   Pfad und Name : " + f.program_path + " (" + std::to_string(f.program_bits) + " bits)");
  out.push_back("   Gr\xF6\xDF" "e : " + errtext::BytesPicture(f.program_size));
  out.push_back("   Zeit ab Start : " + errtext::Elapsed(in.elapsed_ms));
  out.push_back("   Fehler aufgetreten am : " + Dtoc(f.today) + ", " + ClockText(f.hour, f.minute, f.second));
  out.push_back("   Fehler Beschreibung : " + ERRORMESSAGE(e));
  if (!e.args.empty()) {
    out.push_back("   Args:");
    for (size_t i = 0; i < e.args.size(); ++i) {
      const Value& v = e.args[i];
      // Each argument is numbered from 1, right-aligned in 4 places, then followed by its type
      // letter and its value text.
      out.push_back("     [" + Num(static_cast<int64_t>(i + 1), 4) + "] = " + std::string(1, v.Letter()) + "   " +
                    ui::ValueText(v));
    }
  }
}

void Stack(const ReportInput& in, std::vector<std::string>& out) {
  out.push_back("");
  out.push_back("Stack Aufrufe");
  out.push_back("===========");
  for (const std::string& l : StackLines(in.stack)) out.push_back(l);
}

void System(const ReportInput& in, std::vector<std::string>& out) {
  const SystemFacts& f = in.facts;
  out.push_back("");
  out.push_back("System");
  out.push_back("======");
  out.push_back("   CPU type: " + f.cpu_name + " " + std::to_string(f.cpu_mhz) + " Mhz");
  // Whole multiples of 1048576 bytes plus one: 8589934592 bytes gives 8192 + 1 = 8193 megs, and
  // any size below 1048576 gives 1.
  out.push_back("   Hardware Memory: " + std::to_string(f.memory_bytes / 1048576 + 1) + " megs");
  out.push_back("");
  out.push_back("   Freier System-Speicher : " + std::to_string(in.free_system) + " %");
  out.push_back("   GDI    Speicher : " + std::to_string(in.free_gdi) + " %");
  out.push_back("   Anwendungen   Speicher : " + std::to_string(in.free_user) + " %");
  out.push_back("");
  out.push_back("   Compiler-Version: " + f.compiler_version);
  out.push_back("   Windows-Version: " + std::to_string(f.os_major) + "." + std::to_string(f.os_minor) + ", Stand " +
                f.os_build + " " + f.os_extra);
  out.push_back("");
  // The count is the number of entries in in.windows, which holds each title once as gathered.
  out.push_back("   laufende Windows-Anwendungen gesamt : " + std::to_string(in.windows.size()));
  for (size_t i = 0; i < in.windows.size(); ++i)
    out.push_back("    " + Num(static_cast<int64_t>(i + 1), 3) + " " + in.windows[i]);
}

void Variables(const ReportInput& in, std::vector<std::string>& out) {
  out.push_back("");
  out.push_back("Variable in Gebrauch ");
  out.push_back("====================");
  out.push_back("   Prozedur     Typ   Wert");
  out.push_back("   ==========================");
  size_t n = 0;
  for (const ProcInfo& p : in.stack) {
    // The post-increment check lets exactly kMaxStackLines procedures through; the next one meets
    // n == kMaxStackLines and ends the list.
    if (n++ == kMaxStackLines) break;
    out.push_back("   " + p.procedure);
    for (size_t j = 0; j < p.params.size(); ++j)
      out.push_back("     Param " + Num(static_cast<int64_t>(j + 1), 3) + ":    " + std::string(1, p.params[j].Letter()) +
                    "    " + CGETINFO(p.params[j]));
  }
}

void Drivers(std::vector<std::string>& out) {
  out.push_back("");
  out.push_back("Genutzte RDDs");
  out.push_back("=============");
  for (const std::string& d : RDDLIST()) out.push_back("   " + d);
}

void Tables(std::vector<std::string>& out) {
  out.push_back("");
  out.push_back("ge\xF6" "ffnete Datenbank  ");
  out.push_back("===================");
  // The selected area's number is compared with each listed area's number to mark that area with
  // "=> ".
  int current = SELECT();
  for (WorkArea* wa : OpenWorkAreas()) {
    // Areas without an alias are left out of the list entirely.
    if (wa->alias().empty()) continue;
    // Both values start at 0 and the calls' results are not checked, so an area whose calls leave
    // them untouched shows 0.
    uint32_t recno = 0, count = 0;
    wa->RecordNumber(&recno);
    wa->RecordCount(&count);
    out.push_back("");
    out.push_back(Num(wa->area_number(), 3) + ": " + (wa->area_number() == current ? "=> " : "   ") +
                  PadRight(wa->alias(), 15) + std::string(20, ' ') + "RddName: " + wa->DriverName());
    out.push_back("     ==============================");
    out.push_back("     RecNo    RecCount    BOF   EOF");
    out.push_back("    " + Num(recno, 7) + "      " + Num(count, 7) + "      " + Logical(wa->Bof()) + "   " +
                  Logical(wa->Eof()));
    out.push_back("");
    // Areas of this driver get no index section at all, not even its heading.
    if (wa->DriverName() == "ARRAYRDD") continue;
    out.push_back("     ge\xF6" "ffnete Indexdateien " + std::string(23, ' ') + "TagName");
    Value orders;
    wa->OrderInfo(OrderItem::kOrderCount, OrderRef::Controlling(), &orders);
    // Anything but a number counts as no orders, so the loop below does not run.
    int n = orders.IsNumber() ? static_cast<int>(orders.number()) : 0;
    // Orders are counted from 1 here, so a controlling order of 0 (natural order) marks no line.
    int controlling = wa->ControllingOrder();
    for (int i = 1; i <= n; ++i) {
      Value key, name;
      wa->OrderInfo(OrderItem::kKey, OrderRef::Number(i), &key);
      wa->OrderInfo(OrderItem::kName, OrderRef::Number(i), &name);
      std::string k = key.IsChar() ? key.str() : "";
      // Orders whose key is not text, or is empty text, get no line.
      if (k.empty()) continue;
      // A key text that fills its column keeps one blank before the tag name.
      std::string col = k.size() >= 35 ? k + " " : PadRight(k, 35);
      // A 20-character key is padded to 35 characters, while a 40-character key becomes 41
      // characters, so tag names line up only for keys shorter than 35.
      out.push_back(std::string(8, ' ') + (i == controlling ? "=> " : "   ") + col + (name.IsChar() ? name.str() : ""));
    }
    out.push_back("");
    // The engine sets no relations between work areas, so none are listed.
    out.push_back("     Relationen ge\xF6" "ffnet : ");
  }
}

void Classes(std::vector<std::string>& out) {
  // Object classes are not registered at run time in this program; the
  // heading stands alone.
  out.push_back("");
  out.push_back("genutzte Klassen :");
  out.push_back("==================");
}

void Memory(const ReportInput& in, std::vector<std::string>& out) {
  // Static variables are not counted at run time, so their line is left out.
  out.push_back("");
  out.push_back("Speicher Analyse");
  out.push_back("================");
  out.push_back("");
  out.push_back("   Dynamischer Speicher-Verbrauch :");
  out.push_back("      Aktueller Wert : " + Num(static_cast<int64_t>(in.facts.memory_in_use), 10) + " bytes");
  out.push_back("      H\xF6" "chster Wert : " + Num(static_cast<int64_t>(in.facts.memory_peak), 10) + " bytes");
}

}  // namespace

std::vector<std::string> StackLines(const std::vector<ProcInfo>& stack) {
  std::vector<std::string> out;
  for (const ProcInfo& p : stack) {
    // The check comes before each push, so at most kMaxStackLines lines are produced; the frames
    // after that many are dropped.
    if (out.size() == kMaxStackLines) break;
    out.push_back("   Aufruf von : " + p.module + " => " + p.procedure + "(" + std::to_string(p.line) + ")");
  }
  return out;
}

std::vector<std::string> ReportLines(const ErrorRecord& e, const ReportInput& in) {
  // The sections are appended in this order into one vector, and the log keeps that order.
  std::vector<std::string> out;
  Application(e, in, out);
  Stack(in, out);
  System(in, out);
  Variables(in, out);
  Drivers(out);
  Tables(out);
  Classes(out);
  Memory(in, out);
  return out;
}

std::string LogFileBytes(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  // An empty line list yields only this final byte.
  s += '\x1A';
  return s;
}

std::string LogFileName(int n) { return "FEHLER_" + std::to_string(n) + ".log"; }

std::string ChooseLogFile(const std::string& dir) {
  platform::Env* env = platform::Env::Default();
  // The lowest missing number is chosen even when higher ones exist: with FEHLER_1 and FEHLER_3
  // present, FEHLER_2 is chosen.
  for (int n = 1; n <= 10; ++n) {
    std::string path = platform::JoinPath(dir, LogFileName(n));
    if (!env->Exists(path)) return path;
  }
  // Deletion results are not checked, and the returned path is FEHLER_1.log either way.
  for (int n = 1; n <= 10; ++n) env->Delete(platform::JoinPath(dir, LogFileName(n)));
  return platform::JoinPath(dir, LogFileName(1));
}

bool WriteLogFile(const std::string& path, const std::string& bytes) {
  platform::Env* env = platform::Env::Default();
  std::unique_ptr<platform::File> f;
  // The file is opened exclusively, and all bytes go in one write at offset 0. A failure of
  // create, write or sync makes the call false with no retry.
  if (!env->Create(path, platform::Share::kExclusive, &f).ok()) return false;
  if (!f->WriteAll(0, bytes.data(), bytes.size()).ok()) return false;
  // Success requires the sync to succeed as well, not just the write.
  return f->Sync().ok();
}

}  // namespace dbs
