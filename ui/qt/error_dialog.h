// The error dialog: the bitmap, the error text, the button that opens the
// log file, the call-stack list, the row of choice buttons and the footer.
#pragma once

#include "ui/toolkit.h"

namespace dbs::ui::qt {

class QtToolkit;

// Shows the dialog modally; kNone when it was closed without a choice.
ErrorChoice RunErrorDialog(QtToolkit& toolkit, const ErrorDialogSpec& spec);

}  // namespace dbs::ui::qt
