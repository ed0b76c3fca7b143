/*
 * Keeps a copy of the files a table replacement will overwrite: the DBF, the FPT only when the
 * replacement handles the memo, and the CDX. KeepGenerationOf copies them into a .NEU folder under
 * SICHERUNG and renames that folder to the name NextGenerationName gives. Only after that rename
 * does it delete the older generations of the table. KeptGenerations finds generations by parsing
 * folder names and sorts them by date, time and counter. KeepBeforeReplacement wraps the copy in a
 * progress box and turns the outcome into the user's boxes, and RemoveUnfinishedGenerations clears
 * .NEU folders a dead run left.
 */
#include "app/kept_generation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>

#include "app/texts.h"
#include "errors/proc_frame.h"
#include "platform/copy_file.h"
#include "platform/env.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "ui/toolkit.h"

namespace dbs::app {

namespace {

platform::Env* E() { return platform::Env::Default(); }

std::string Base(const std::string& table) { return platform::ToUpperAscii(platform::StripExtension(table)); }

std::string UnfinishedName(const std::string& table) { return Base(table) + ".NEU"; }

// The date, time and counter of a generation's folder name; false for any
// other name. "FAKTURA_20240305_140709_2" gives ("20240305", "140709", 2).
bool ParseGenerationName(const std::string& name, const std::string& table, std::string* date, std::string* time,
                         int* counter) {
  // The 15 characters after the prefix are "YYYYMMDD_HHMMSS". Shorter names, and names of another
  // table, are rejected before any digit is checked.
  const std::string prefix = Base(table) + "_";
  if (name.size() < prefix.size() + 15 || !platform::EqualsIgnoreCase(name.substr(0, prefix.size()), prefix))
    return false;
  std::string rest = name.substr(prefix.size());
  // Callers pass only ranges that lie inside `rest`, which the length check above guarantees to be
  // at least 15 characters long.
  auto digits = [&](size_t from, size_t n) {
    return std::all_of(rest.begin() + static_cast<long>(from), rest.begin() + static_cast<long>(from + n),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  };
  if (!digits(0, 8) || rest[8] != '_' || !digits(9, 6)) return false;
  *date = rest.substr(0, 8);
  *time = rest.substr(9, 6);
  *counter = 1;
  // A name without a suffix counts as counter 1.
  if (rest.size() == 15) return true;
  // The suffix must be "_" plus one to four digits. A name of 16 characters ends in a bare "_",
  // and one longer than 20 has too many digits. This keeps std::stoi far from overflow.
  if (rest[15] != '_' || rest.size() == 16 || rest.size() > 20 || !digits(16, rest.size() - 16)) return false;
  *counter = std::stoi(rest.substr(16));
  // "_0" and "_1" are rejected, so the first generation of a moment is always the one without a
  // suffix.
  return *counter >= 2;
}

// Deletes a folder with the files in it; false when something stayed.
bool RemoveFolder(const std::string& folder) {
  std::vector<std::string> names;
  // When the folder cannot be listed, this counts as success only if it no longer exists.
  if (!E()->ListDirectory(folder, &names).ok()) return !E()->Exists(folder);
  bool ok = true;
  // Delete is called before `ok` is tested, so every file is tried even after one has failed.
  for (const std::string& n : names) ok = E()->Delete(platform::JoinPath(folder, n)).ok() && ok;
  return E()->RemoveEmptyDirectory(folder).ok() && ok;
}

// Step("Anlegen von", "SICHERUNG", status with code 5) gives "Anlegen von SICHERUNG (Fehler 5)".
std::string Step(const std::string& what, const std::string& name, const platform::Status& s) {
  return what + " " + name + " (Fehler " + std::to_string(s.code) + ")";
}

}  // namespace

std::string NextGenerationName(const std::string& dir, const std::string& table, int64_t seconds) {
  std::string name = GenerationName(table, seconds);
  std::vector<KeptGeneration> gens = KeptGenerations(dir, table);
  if (gens.empty()) return name;
  // A second generation within the same second, or one after the clock was
  // put back, counts on from the newest, so that it sorts after it.
  std::string date, time, new_date, new_time;
  int counter = 0, ignored = 0;
  // This parse always succeeds, because KeptGenerations returns only names ParseGenerationName
  // accepted. The new name's counter is not needed.
  ParseGenerationName(gens.back().name, table, &date, &time, &counter);
  ParseGenerationName(name, table, &new_date, &new_time, &ignored);
  // The digits have a fixed width, so string order is time order. Newest "FAKTURA_20240305_140709"
  // and a new name for that same second give "FAKTURA_20240305_140709_2". If the newest was "_2",
  // the result is "_3".
  if (std::tie(new_date, new_time) > std::tie(date, time)) return name;
  return Base(table) + "_" + date + "_" + time + "_" + std::to_string(counter + 1);
}

std::string KeptFolder(const std::string& dir) {
  return E()->Resolve(platform::JoinPath(platform::NormalizeSeparators(dir), kKeptFolder));
}

std::string GenerationName(const std::string& table, int64_t seconds) {
  const std::tm t = platform::LocalTime(static_cast<std::time_t>(seconds));
  char stamp[80];  // room for any int the format could meet
  std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return Base(table) + stamp;
}

std::vector<KeptGeneration> KeptGenerations(const std::string& dir, const std::string& table) {
  std::string folder = KeptFolder(dir);
  std::vector<std::string> names;
  // A missing SICHERUNG folder simply means there are no generations.
  if (!E()->ListDirectory(folder, &names).ok()) return {};
  std::vector<std::tuple<std::string, std::string, int, KeptGeneration>> found;
  for (const std::string& n : names) {
    std::string date, time;
    int counter = 0;
    if (!ParseGenerationName(n, table, &date, &time, &counter)) continue;
    KeptGeneration g;
    g.name = n;
    g.path = platform::JoinPath(folder, n);
    if (!E()->ListDirectory(g.path, &g.files).ok()) continue;  // a file of that name, not a folder
    std::sort(g.files.begin(), g.files.end());
    found.emplace_back(date, time, counter, std::move(g));
  }
  // Sorting on date, time and counter puts the newest generation last. NextGenerationName and
  // restoring rely on this order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
           std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  std::vector<KeptGeneration> out;
  for (auto& f : found) out.push_back(std::move(std::get<3>(f)));
  return out;
}

std::string FileOfGeneration(const KeptGeneration& g, const std::string& name) {
  // The first name that matches regardless of letter case wins, and the path uses that name as it
  // is on disk.
  for (const std::string& f : g.files)
    if (platform::EqualsIgnoreCase(f, name)) return platform::JoinPath(g.path, f);
  return "";
}

KeepResult KeepGenerationOf(const ReplacementFiles& r, const KeepProgress& progress) {
  DBS_PROC("KeepGenerationOf", r.table);
  KeepResult res;
  // What the replacement replaces, under the names the files have on disk.
  if (!E()->Exists(TablePath(r, ".DBF"))) {
    res.outcome = KeepOutcome::kNothingToKeep;
    return res;
  }
  std::vector<std::string> files;
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
  // The order is DBF, FPT, CDX. A missing FPT or CDX is skipped without error, and the FPT is left
  // out unless the replacement handles the memo.
  for (const char* ext : {".DBF", ".FPT", ".CDX"}) {
    if (std::string(ext) == ".FPT" && !r.memo_handled) continue;
    std::string p = E()->Resolve(TablePath(r, ext));
    if (!E()->Exists(p)) continue;
    uint64_t n = 0;
    // All sizes are read before any copying starts, so the progress total is known from the first
    // callback.
    if (!platform::FileSize(*E(), p, &n)) {
      res.failed_step = "Lesen von " + platform::BaseName(p);
      return res;
    }
    files.push_back(p);
    sizes.push_back(n);
    total += n;
  }
  std::string folder = KeptFolder(r.dir);
  platform::Status s = E()->MakeDirectory(folder);
  if (!s.ok()) {
    res.failed_step = Step("Anlegen von", kKeptFolder, s);
    return res;
  }
  // A folder a killed run left holds nothing that counts.
  std::string unfinished = platform::JoinPath(folder, UnfinishedName(r.table));
  // A leftover .NEU folder that cannot be removed stops the keep, so copies would never be mixed
  // with files from a dead run.
  if (E()->Exists(unfinished) && !RemoveFolder(unfinished)) {
    res.failed_step = "L\xF6schen von " + UnfinishedName(r.table);
    return res;
  }
  s = E()->MakeDirectory(unfinished);
  if (!s.ok()) {
    res.failed_step = Step("Anlegen von", UnfinishedName(r.table), s);
    return res;
  }
  uint64_t before = 0;
  // `before` adds up the sizes of finished files. With a DBF of 1000 bytes and a CDX of 500, the
  // CDX copy reports 1000 plus its own bytes out of 1500.
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    bool stopped = false;
    s = platform::CopyFile(
        *E(), f, platform::JoinPath(unfinished, platform::BaseName(f)),
        [&](uint64_t copied) { return !progress || progress(before + copied, total); }, &stopped);
    // The partial folder is always removed. `stopped` tells a cancel through the callback from a
    // real failure, and only a failure gets a failed_step.
    if (!s.ok()) {
      RemoveFolder(unfinished);
      res.outcome = stopped ? KeepOutcome::kCancelled : KeepOutcome::kFailed;
      if (!stopped) res.failed_step = Step("Kopieren von", platform::BaseName(f), s);
      return res;
    }
    before += sizes[i];
  }
  // The commit: from here on the new generation counts.
  std::string final_name = NextGenerationName(r.dir, r.table, E()->WallClockSeconds());
  s = E()->Rename(unfinished, platform::JoinPath(folder, final_name));
  if (!s.ok()) {
    RemoveFolder(unfinished);
    res.failed_step = Step("Umbenennen von", UnfinishedName(r.table), s);
    return res;
  }
  // One generation per table. What cannot be deleted now goes next time.
  for (const KeptGeneration& g : KeptGenerations(r.dir, r.table))
    if (g.name != final_name) RemoveFolder(g.path);
  res.outcome = KeepOutcome::kKept;
  res.generation = final_name;
  return res;
}

void RemoveUnfinishedGenerations(const std::string& dir) {
  std::string folder = KeptFolder(dir);
  std::vector<std::string> names;
  if (!E()->ListDirectory(folder, &names).ok()) return;
  for (const std::string& n : names)
    if (platform::EqualsIgnoreCase(platform::Extension(n), ".NEU")) RemoveFolder(platform::JoinPath(folder, n));
}

bool KeepBeforeReplacement(ProgramState& state) {
  DBS_PROC("KeepBeforeReplacement", state.flagx);
  ReplacementFiles r = ReplacementOfGroup(state.c_pfad, state.flagx);
  // No group means nothing to replace. False is returned without any box.
  if (r.table.empty()) return false;
  // A conversion into a directory without the table has nothing to keep.
  if (!E()->Exists(TablePath(r, ".DBF"))) return true;
  KeepResult res;
  // MSGMETER runs the lambda inside the box. The progress callback returns !end, so the box's
  // Cancel makes CopyFile stop and yields kCancelled.
  ui::MSGMETER(
      [&](ui::Meter& meter, ui::TextLine& text, ui::ProgressBox& /*box*/, bool& end) {
        text.SetText(txt::kSicherungVon + r.table + " => " + platform::DisplayPath(kKeptFolder));
        res = KeepGenerationOf(r, [&](uint64_t done, uint64_t total) {
          // The total is set on every call, since it is first known inside KeepGenerationOf.
          meter.SetTotal(static_cast<double>(total));
          meter.Set(static_cast<double>(done));
          ui::SYSREFRESH();
          return !end;
        });
      },
      txt::kDateiDoppelpunkt + r.table, txt::kSicherungCaption + r.table + " >");
  // kKept and kNothingToKeep let the replacement go ahead. kFailed falls through to the stop box,
  // which shows failed_step.
  switch (res.outcome) {
    case KeepOutcome::kKept:
    case KeepOutcome::kNothingToKeep:
      return true;
    case KeepOutcome::kCancelled:
      ui::MSGALERT(txt::kVorgangBeendet, txt::kStrukturAnpassungMixed);
      return false;
    case KeepOutcome::kFailed:
      break;
  }
  ui::MSGSTOP(txt::kDieDateiOffen + r.table + txt::kNichtGesichert + "\r\n( " + res.failed_step + " )",
              txt::kStrukturAnpassung);
  return false;
}

}  // namespace dbs::app
