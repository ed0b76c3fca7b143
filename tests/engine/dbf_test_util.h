// Helpers shared by the table-layer and work-area tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/core/error.h"
#include "engine/dbf/dbf_area.h"
#include "engine/workarea/api.h"
#include "tests/support/engine_fixture.h"

namespace dbs::test {

// Creates a table (closed again afterwards) and fails the test if that fails.
inline void CreateTable(const std::string& path, const std::vector<FieldSpec>& fields,
                        const std::string& driver = "DBF") {
  ASSERT_TRUE(DBCREATE(path, fields, driver)) << path;
}

// Opens a table in the lowest free area.
inline bool Use(const std::string& path, bool shared, const std::string& alias = "", bool read_only = false,
                const std::string& driver = "DBF") {
  return DBUSEAREA(true, driver, path, alias, shared, read_only);
}

inline DbfArea* CurrentDbf() { return dynamic_cast<DbfArea*>(CurrentWorkArea()); }

inline Value Str(const std::string& s) { return Value::Char(s); }
inline Value Num(double d) { return Value::Number(d); }
inline Value Int(int64_t i) { return Value::Integer(i); }

// Expects the handler's last record to carry these codes.
inline void ExpectLastError(const ScriptedErrorHandler& h, int gen_code, int sub_code) {
  ASSERT_GT(h.count(), 0u) << "expected error " << gen_code << "/" << sub_code;
  EXPECT_EQ(h.last().gen_code, gen_code);
  EXPECT_EQ(h.last().sub_code, sub_code);
  EXPECT_EQ(h.last().description, GenericDescription(gen_code));
}

}  // namespace dbs::test
