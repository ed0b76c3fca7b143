// The error dialog over Win32: bitmap, message, log file button, call stack,
// the choice buttons and the footer, top to bottom.
#pragma once

#include "ui/toolkit.h"

namespace dbs::ui::win32 {

class Win32Toolkit;

ErrorChoice RunErrorDialog(Win32Toolkit& toolkit, const ErrorDialogSpec& spec);

}  // namespace dbs::ui::win32
