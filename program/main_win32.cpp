// dbservice.exe: the maintenance program for the data directory it is
// started from, on Windows. It takes no command-line arguments: the
// directory of the program file is the data directory.
#include <windows.h>

#include "app/main_dialog.h"
#include "errors/error_sys.h"
#include "platform/process.h"
#include "ui/toolkit.h"
#include "ui/win32/win32_toolkit.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  dbs::ui::win32::Win32Toolkit toolkit;
  dbs::ui::SetToolkit(&toolkit);
  // The error handler is in place before anything else runs.
  dbs::ERRORSYS();
  int code = dbs::app::MAIN(dbs::platform::ProgramPath());
  dbs::ui::SetToolkit(nullptr);
  return code;
}
