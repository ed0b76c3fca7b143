// What the toolkits need from the desktop and the machine: the desktop's
// viewer for text files, and the share of free memory.
#pragma once

#include <optional>
#include <string>

namespace dbs::ui {

// Starts the desktop's viewer for `path` ("xdg-open", found on PATH) without
// waiting for it. False when it could not be started.
bool LaunchTextViewer(const std::string& path);

// Available memory in percent of the installed memory (/proc/meminfo);
// nullopt when it cannot be read.
std::optional<int> FreeMemoryPercent();

}  // namespace dbs::ui
