// The toolkit of command-line tools: every box is written to standard error
// (as UTF-8), questions and the error dialog are answered from options the
// tool takes from its command line, progress boxes write their text line
// when it changes, and dialogs run their start callback and close, since
// nobody is there to work in them.
#pragma once

#include <cstdio>
#include <string>

#include "ui/headless/headless.h"

namespace dbs::ui {

struct ConsoleOptions {
  bool assume_yes = false;                        // answer every question with Yes
  ErrorChoice error_choice = ErrorChoice::kNone;  // the error dialog's answer where offered
  std::FILE* out = stderr;
};

class ConsoleToolkit final : public HeadlessToolkit {
 public:
  explicit ConsoleToolkit(ConsoleOptions options = {}) : options_(options) {}

  void MessageBox(BoxKind kind, const std::string& text, const std::string& caption) override;
  bool YesNo(const std::string& text, const std::string& caption) override;
  void Wait(const std::string& text, const std::string& caption, double seconds) override;
  void Run(const std::string& text, const std::string& caption, const std::function<void()>& action) override;
  bool Progress(const MeterAction& action, const std::string& text, const std::string& caption) override;
  void SysRefresh() override {}
  ErrorChoice ShowErrorDialog(const ErrorDialogSpec& spec) override;
  void OpenTextFile(const std::string& path) override;
  int FreeResourcePercent(ResourceKind kind) override;

 private:
  void Write(const std::string& caption, const std::string& text);
  ConsoleOptions options_;
};

}  // namespace dbs::ui
