// The DBF reader: header, field descriptors and records. The input is the
// table file; fixed memo files of all three types lie beside it, so a table
// whose version byte asks for memos opens its memo file and reads memos
// through the references its records hold. Every input is opened read-only
// with the DBFCDX and the DBFNTX driver, and every field of every record is
// read in natural order, forwards and backwards.
#include <cstddef>
#include <cstdint>

#include "engine/memo/memo_file.h"
#include "engine/workarea/api.h"
#include "fuzz/harness.h"

namespace {

using namespace dbs;

void MakeMemoFile(const char* name, MemoType type, int version, uint32_t block_size) {
  memo::MemoFile mf;
  fuzz::Check(mf.Create(fuzz::PathOf(name), type, version, block_size), "create a memo file");
  for (int i = 0; i < 6; ++i) {
    memo::MemoRef out;
    fuzz::Check(mf.Write(memo::MemoRef{}, Value::Char(std::string(static_cast<size_t>(i * 150), 'x'), true), &out),
                "write a memo");
  }
  mf.Close();
}

void ReadAll() {
  int fields = FCOUNT();
  for (int i = 1; i <= fields; ++i) (void)FIELDNAME(i);
  (void)DBSTRUCT();
  (void)RECCOUNT();
  int steps = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    for (int i = 1; i <= fields; ++i) (void)FIELDGET(i);
    (void)DELETED();
    fuzz::Check(++steps <= 1 << 20, "forward walk does not end");
  }
  steps = 0;
  for (DBGOBOTTOM(); !DBBOF(); DBSKIP(-1)) {
    (void)FIELDGET(1);
    fuzz::Check(++steps <= 1 << 20, "backward walk does not end");
  }
  DBGOTO(Value::Number(RECCOUNT() + 1));
  for (int i = 1; i <= fields; ++i) (void)FIELDGET(i);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Init();
  MakeMemoFile("T.fpt", MemoType::kFpt, memo::kVersionFlex, 64);
  MakeMemoFile("T.dbt", MemoType::kDbt, memo::kVersionStandard, 512);
  MakeMemoFile("T.smt", MemoType::kSmt, 2, 32);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile("T.dbf", data, size);
  for (const char* driver : {"DBFCDX", "DBFNTX"}) {
    try {
      if (DBUSEAREA(true, driver, fuzz::PathOf("T.dbf"), "T", false, true)) ReadAll();
    } catch (const fuzz::Terminated&) {
      // The engine ended the program on this input: a clean failure.
    }
    fuzz::CloseAll();
  }
  return 0;
}
