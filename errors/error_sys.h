// The program-wide error handler (ERRORDIALOG), installed by ERRORSYS before
// the program's main procedure runs.
//
// It answers three failures silently: a division by zero gives 0; an open
// refused because another program holds the file (operating-system codes 32
// and 5) and a failed append lock set the network-error flag and let the
// operation fail, which is how the shared-file access layer learns of them.
// Every other failure is written with a report of the program's state into
// the next error log FEHLER_n.log and shown in the error dialog, where the
// user retries the failed step, lets it fail, or ends the program (exit
// code 1).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/cdx/cdx_fatal.h"
#include "engine/core/error.h"
#include "errors/system_facts.h"
#include "ui/toolkit.h"

namespace dbs {

struct ErrorSysOptions {
  // Where the error logs go; "" : the program's directory.
  std::string log_directory;
  // The facts about program and machine; empty: ProbeSystem().
  std::function<SystemFacts()> probe;
  // The dialog's line with the support's fax number and e-mail address.
  std::string support_line = "Fax: siehe Handbuch   E-Mail: siehe Handbuch";
};

// Sets the options (the program at start-up, tests); they apply to the
// next report.
void SetErrorSysOptions(ErrorSysOptions options);
const ErrorSysOptions& GetErrorSysOptions();

// Installs ERRORDIALOG as the program's error handler and the report of
// unrecoverable index failures (log and stop box), and notes the start time
// for the report's "Zeit ab Start".
void ERRORSYS();
// Kept for programs that name the handler explicitly; ERRORSYS installs it.
void ERRORLINK();

// The handler installed by ERRORSYS.
ErrorHandler* ErrorDialogHandler();

// Handles one error record: 0 for a division by zero, default or retry as
// the user chose, or the end of the program.
ErrorAnswer ERRORDIALOG(const ErrorRecord& e);

// The error dialog for a record: texts, the log-file button, the call-stack
// list and the row of buttons ("&Abbruch" always, "&neuer Versuch" when the
// record allows a retry, "&alter Zustand" when it allows the default).
ui::ErrorDialogSpec BuildErrorDialogSpec(const ErrorRecord& e, const std::string& log_path,
                                         const std::vector<std::string>& stack_lines);

// The text of the stop box of an unrecoverable index failure: the failed
// check, the file, that "Index Aufbau" builds a damaged index anew, and the
// error log the report went to. ERRORSYS installs the hook that shows it.
std::string UnrecoverableText(const cdx::UnrecoverableError& u, const std::string& log_path);

// Ends the program after an error: closes every table, posts the quit
// message and ends with exit code 1.
[[noreturn]] void EndProgramAfterError();

}  // namespace dbs
