// dbservice: the maintenance program for the data directory it is started
// from. It takes no command-line arguments: the directory of the program
// file is the data directory.
#include <QApplication>

#include "app/main_dialog.h"
#include "errors/error_sys.h"
#include "platform/process.h"
#include "ui/qt/qt_toolkit.h"
#include "ui/toolkit.h"

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  qapp.setApplicationName("dbservice");
  dbs::ui::qt::QtToolkit toolkit;
  dbs::ui::SetToolkit(&toolkit);
  // The error handler is in place before anything else runs.
  dbs::ERRORSYS();
  int code = dbs::app::MAIN(dbs::platform::ProgramPath());
  dbs::ui::SetToolkit(nullptr);
  return code;
}
