// A fresh directory in the system's temporary folder for one test, removed
// with everything in it when the test ends; and small whole-file helpers for
// hand-made files.
#pragma once

#include <string>
#include <string_view>

namespace dbs::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` inside the directory.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Creates a new directory with a unique name starting with `prefix` in the
// system's temporary folder and returns its path; the caller removes it.
std::string MakeTempDirectory(std::string_view prefix);

// Whole-file reads and writes (test code may use the C++ library directly).
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
void CopyFileTo(const std::string& from, const std::string& to);
bool FileExists(const std::string& path);
uint64_t FileSize(const std::string& path);

}  // namespace dbs::test
