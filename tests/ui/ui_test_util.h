// Helpers for tests of the layers that talk through the toolkit.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/cp1252.h"
#include "ui/scripted/scripted_toolkit.h"

namespace dbs::test {

// The Windows-1252 bytes of a UTF-8 literal, so that expected German texts
// can be written readably.
inline std::string W(const std::string& utf8) {
  auto s = platform::Utf8ToCp1252(utf8);
  if (!s) ADD_FAILURE() << "not representable in Windows-1252: " << utf8;
  return s.value_or("");
}

// Readable form of a Windows-1252 text in failure messages.
inline std::string U(const std::string& cp1252) { return platform::Cp1252ToUtf8(cp1252); }

// Fails the test for every unexpected box and unused script entry.
inline void ExpectScriptDone(const ui::ScriptedToolkit& t) {
  for (const std::string& u : t.unexpected()) ADD_FAILURE() << U(u);
  for (const std::string& u : t.LeftOver()) ADD_FAILURE() << u;
}

}  // namespace dbs::test
