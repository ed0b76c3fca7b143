// Copying a whole file through an Env, with progress and a way to stop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/env.h"

namespace dbs::platform {

// Told after every piece copied: the bytes of this file copied so far.
// Returning false stops the copy.
using CopyStep = std::function<bool(uint64_t copied)>;

// Copies `from` (opened read-only and shared, so that nobody writes it
// meanwhile) to the new file `to` (created exclusively, an existing one
// replaced) in pieces of 1 MiB, then syncs `to`. On failure or when `step`
// stops it, `to` is deleted again and an error returned; *stopped (may be
// null) tells the two apart.
Status CopyFile(Env& env, const std::string& from, const std::string& to, const CopyStep& step = nullptr,
                bool* stopped = nullptr);

// The size of an existing file; false when it cannot be read.
bool FileSize(Env& env, const std::string& path, uint64_t* size);

}  // namespace dbs::platform
