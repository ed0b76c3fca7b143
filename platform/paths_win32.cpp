// Name lookup on Windows: its file systems ignore letter case by themselves
// and take slashes, backslashes, drive letters and UNC names as they are.
#include "platform/paths.h"

namespace dbs::platform {

std::string ResolveCaseInsensitive(std::string_view path) { return std::string(path); }

}  // namespace dbs::platform
