// Shared pieces of the fuzz targets: a private directory on tmpfs for the
// files an input becomes, a quiet error handler that answers "default" (a nil
// substitute where only that is allowed) and never "retry", and a termination
// hook that turns the engine's way of ending the program into an exception
// the target catches.
//
// The engine ends the program on purpose when an index file breaks one of
// its invariants (and when an error record allows no default answer). On
// damaged input that is a clean, reported failure, so a target treats it as
// an ordinary outcome; crashes, hangs and sanitizer reports are what the
// fuzzer is after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/error.h"

namespace dbs::fuzz {

// Thrown by the termination hook instead of ending the process.
struct Terminated {
  int code;
};

// Sets the engine up once per process: directory, handler, hooks, settings.
void Init();

// The private directory (no trailing slash) and a path inside it.
const std::string& Dir();
std::string PathOf(const std::string& name);

// Writes `bytes` to `name` in the private directory (replacing it).
void WriteFile(const std::string& name, const uint8_t* data, size_t size);
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
void RemoveFile(const std::string& name);

// Number of error records handed to the handler since Init.
uint64_t ErrorCount();

// Closes every work area. After an interrupted operation an index bag can
// still count read or write locks that the ended program would never have
// released; they are released first so that the areas close.
void CloseAll();

// Stops the target with a message when `cond` is false: a broken promise of
// the engine (a value read back differs from the one written, a walk that
// does not end).
void Check(bool cond, const char* what);

// The table the index and expression targets work on: NAME C10, NUM N6.2,
// DAT D, FLAG L, NOTE M, twelve records (one deleted), created with the
// DBFCDX driver at `path` (with its FPT memo file, no index).
void CreateFixedTable(const std::string& path);

}  // namespace dbs::fuzz
