#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

namespace dbs::platform {

std::string NormalizeSeparators(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string DisplayPath(std::string_view path) {
#ifdef _WIN32
  std::string s(path);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
#else
  return NormalizeSeparators(path);
#endif
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string s(dir);
  if (s.back() != '/') s += '/';
  s += name;
  return s;
}

std::string DirName(std::string_view path) {
  auto p = path.find_last_of('/');
  if (p == std::string_view::npos) return "";
  if (p == 0) return "/";
  return std::string(path.substr(0, p));
}

std::string BaseName(std::string_view path) {
  auto p = path.find_last_of('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string Extension(std::string_view path) {
  std::string base = BaseName(path);
  auto p = base.find_last_of('.');
  if (p == std::string::npos || p == 0) return "";
  return base.substr(p);
}

std::string StripExtension(std::string_view path) {
  std::string ext = Extension(path);
  return std::string(path.substr(0, path.size() - ext.size()));
}

std::string WithDefaultExtension(std::string_view path, std::string_view ext) {
  if (!Extension(path).empty()) return std::string(path);
  return std::string(path) + std::string(ext);
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
  return StripExtension(path) + std::string(ext);
}

static char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string ToUpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperAscii(c);
  return r;
}

std::string ToLowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowerAscii(c);
  return r;
}

static bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

std::string ResolveCaseInsensitive(std::string_view raw) {
  std::string path = NormalizeSeparators(raw);
  if (path.empty() || Exists(path)) return path;
  // Walk component by component from the root (or the current directory).
  std::string done = path[0] == '/' ? "/" : "";
  size_t i = path[0] == '/' ? 1 : 0;
  bool matching = true;  // once a component is missing the rest are kept as given
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string comp = path.substr(i, j - i);
    i = j + 1;
    if (comp.empty()) continue;
    std::string candidate = done.empty() ? comp : JoinPath(done, comp);
    if (matching && !Exists(candidate) && comp != "." && comp != "..") {
      std::string found;
      if (DIR* d = ::opendir(done.empty() ? "." : done.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
          if (EqualsIgnoreCase(e->d_name, comp)) {
            found = e->d_name;
            break;
          }
        }
        ::closedir(d);
      }
      if (found.empty()) {
        matching = false;
      } else {
        candidate = done.empty() ? found : JoinPath(done, found);
      }
    }
    done = candidate;
  }
  return done;
}

}  // namespace dbs::platform
