// Case-insensitive name lookup on Linux, whose file systems keep letter case.
#include <dirent.h>
#include <sys/stat.h>

#include "platform/paths.h"

namespace dbs::platform {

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
