// The completeness check run when the program ends: warns about every CDX
// and FPT file that a complete index build and conversion must have left in
// the data directory.
#pragma once

#include <string>
#include <vector>

#include "app/program_state.h"

namespace dbs::app {

struct ExpectedFile {
  std::string file;     // "PRODUKT.cdx"
  std::string caption;  // of the warning when it is missing
};

// The fifteen files in the order they are tested.
const std::vector<ExpectedFile>& ExpectedFiles();

// Sets DATOK; shows one warning per missing file and, when any was missing,
// the summary. Opens no file and changes nothing.
void DAT_TEST(ProgramState& state);

}  // namespace dbs::app
