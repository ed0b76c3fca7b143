/*
 * Checks that each of the fifteen index and memo files listed by ExpectedFiles exists in the data
 * directory state.c_pfad. It warns once for each missing file under that file's own caption, then
 * shows one summary if any file was missing. DATOK starts true and is cleared by any miss.
 */
#include "app/dat_test.h"

#include "app/texts.h"
#include "errors/proc_frame.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "ui/toolkit.h"

namespace dbs::app {

const std::vector<ExpectedFile>& ExpectedFiles() {
  // Built once on first call; the order here is the order of the warnings. CDX entries carry the
  // index-build caption, FPT entries the conversion caption.
  static const std::vector<ExpectedFile> files = {
      {"PRODUKT.cdx", txt::kIndexAufbauNotwendig},  {"PRODUKT.fpt", txt::kKonvertierungNotwendig},
      {"ZEKKART.cdx", txt::kIndexAufbauNotwendig},  {"ZEKKART.fpt", txt::kKonvertierungNotwendig},
      {"FAKTURA.cdx", txt::kIndexAufbauNotwendig},  {"FAKTURA.fpt", txt::kKonvertierungNotwendig},
      {"ANGEBOT.cdx", txt::kIndexAufbauNotwendig},  {"ANGEBOT.fpt", txt::kKonvertierungNotwendig},
      {"TERMIN.fpt", txt::kKonvertierungNotwendig}, {"SOFTWARE.cdx", txt::kIndexAufbauNotwendig},
      {"ANWENDER.cdx", txt::kIndexAufbauNotwendig}, {"ZEKTRAG.cdx", txt::kIndexAufbauNotwendig},
      {"ETIKETT.cdx", txt::kIndexAufbauNotwendig},  {"STATIST.cdx", txt::kIndexAufbauNotwendig},
      {"SYSHILFE.cdx", txt::kIndexAufbauNotwendig},
  };
  return files;
}

void DAT_TEST(ProgramState& state) {
  DBS_PROC("DAT_TEST", state.c_pfad);
  state.DATOK = true;
  std::string dir = platform::NormalizeSeparators(state.c_pfad);
  for (const ExpectedFile& f : ExpectedFiles()) {
    // Only existence is tested; the joined path uses the directory with normalized separators.
    if (!platform::Env::Default()->Exists(platform::JoinPath(dir, f.file))) {
      ui::MSGALERT(txt::kDieDatei + f.file + txt::kFehlt, f.caption);
      state.DATOK = false;
    }
  }
  // The summary comes after all the individual warnings.
  if (!state.DATOK) ui::MSGALERT(txt::kNichtKomplett, txt::kAchtung);
}

}  // namespace dbs::app
