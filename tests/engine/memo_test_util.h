// Helpers shared by the memo-file tests: byte access to whole files and a
// compact way to create and reopen memo files.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "engine/memo/memo_bytes.h"
#include "engine/memo/memo_file.h"
#include "tests/support/temp_dir.h"

namespace dbs::test {

inline uint32_t Be32At(const std::string& bytes, size_t off) {
  return memo::GetBe32(reinterpret_cast<const uint8_t*>(bytes.data()) + off);
}
inline uint32_t Le32At(const std::string& bytes, size_t off) {
  return memo::GetLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + off);
}
inline uint16_t Le16At(const std::string& bytes, size_t off) {
  return memo::GetLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + off);
}
inline std::string Be32Bytes(uint32_t v) {
  std::string s(4, '\0');
  memo::PutBe32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}
inline std::string Le32Bytes(uint32_t v) {
  std::string s(4, '\0');
  memo::PutLe32(reinterpret_cast<uint8_t*>(s.data()), v);
  return s;
}

// Writes a text memo and returns its reference (failing the test on error).
inline memo::MemoRef PutText(memo::MemoFile& f, const memo::MemoRef& old, const std::string& text) {
  memo::MemoRef out;
  EXPECT_TRUE(f.Write(old, Value::Char(text), &out)) << "writing " << text.size() << " bytes";
  return out;
}

inline std::string GetText(memo::MemoFile& f, const memo::MemoRef& ref) {
  Value v;
  EXPECT_TRUE(f.Read(ref, false, &v));
  return v.str();
}

// Overwrites bytes of a file in place.
inline void PatchFile(const std::string& path, size_t off, const std::string& bytes) {
  std::string all = ReadFileBytes(path);
  if (all.size() < off + bytes.size()) all.resize(off + bytes.size(), '\0');
  all.replace(off, bytes.size(), bytes);
  WriteFileBytes(path, all);
}

}  // namespace dbs::test
