#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace dbs::test {

std::string MakeTempDirectory(std::string_view prefix) {
  // The system's folder for temporary files (/tmp; on Windows the user's
  // Temp folder), and a name no other test process has taken: creating the
  // directory is the test that decides.
  static std::mt19937_64 rng{std::random_device{}()};
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path p = base / (std::string(prefix) + std::to_string(rng() % 1000000000000ULL));
    // Forward slashes throughout (Windows takes them too), as the engine
    // writes file names into its error records.
    if (std::filesystem::create_directory(p)) return p.generic_string();
  }
  throw std::runtime_error("no free temporary directory in " + base.string());
}

TempDir::TempDir() : path_(MakeTempDirectory("dbs-test-")) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("short write to " + path);
}

void CopyFileTo(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

uint64_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

}  // namespace dbs::test
