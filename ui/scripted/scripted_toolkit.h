// A toolkit for tests. It records every box in the order shown (kind, text,
// caption, and for progress boxes every text line and meter setting),
// answers Yes/No questions, Cancel requests, error dialogs and modal dialogs
// from a script, and records an unexpected box (a question or dialog
// without a scripted answer) as an error that the test checks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ui/headless/headless.h"

namespace dbs::ui {

// One box as it was shown.
struct BoxRecord {
  BoxKind kind = BoxKind::kAlert;
  std::string text;
  std::string caption;
  double seconds = 0;        // MSGWAIT
  bool answer = false;       // MSGYESNO: the answer given
  uint64_t shown_at_ms = 0;  // the default environment's clock when shown
  // Progress boxes: every text-line setting, meter total and position, in order.
  std::vector<std::string> text_lines;
  std::vector<double> meter_totals;
  std::vector<double> meter_positions;
  bool cancelled = false;  // MSGMETER: Cancel was pressed
};

// How the scripted user answers an error dialog.
struct ErrorDialogAnswer {
  ErrorChoice choice = ErrorChoice::kNone;
  bool open_log = false;  // presses the log-file button first
  // Runs while the dialog is shown (before the answer), e.g. to raise a
  // further error from inside the dialog.
  std::function<void()> while_shown;
};

class ScriptedToolkit final : public HeadlessToolkit {
 public:
  ScriptedToolkit();
  ~ScriptedToolkit() override;

  // ---- the script ----
  // Answers of the next questions, in order.
  void AnswerYesNo(bool yes) { yes_no_.push_back(yes); }
  void AnswerYesNo(std::initializer_list<bool> answers);
  // Answers of the next error dialogs, in order.
  void AnswerErrorDialog(ErrorDialogAnswer a) { error_answers_.push_back(std::move(a)); }
  // The user's actions inside the next modal dialogs, in order; the dialog
  // closes when the action returns (unless it was closed already).
  void PlayDialog(std::function<void(HeadlessDialog&)> user) { dialog_users_.push_back(std::move(user)); }
  // Presses Cancel in the next progress box at its n-th SYSREFRESH (1 = the first).
  void CancelMeterAtRefresh(int n) { cancel_at_.push_back(n); }
  // Called with every box when it is shown (after it was recorded).
  void OnBox(std::function<void(const BoxRecord&)> fn) { on_box_ = std::move(fn); }
  void SetFreeResourcePercent(int percent) { free_percent_ = percent; }

  // ---- what happened ----
  const std::vector<BoxRecord>& boxes() const { return boxes_; }
  std::vector<BoxRecord> BoxesOf(BoxKind kind) const;
  const std::vector<ErrorDialogSpec>& error_dialogs() const { return error_dialogs_; }
  const std::vector<std::string>& opened_files() const { return opened_files_; }
  int sys_refreshes() const { return sys_refreshes_; }
  // Boxes and dialogs that came without a scripted answer, and script
  // entries left unused; empty when everything went as scripted.
  const std::vector<std::string>& unexpected() const { return unexpected_; }
  // Reports script entries that were never used (call at the end of a test).
  std::vector<std::string> LeftOver() const;
  void ClearRecords();

  // ---- Toolkit ----
  void MessageBox(BoxKind kind, const std::string& text, const std::string& caption) override;
  bool YesNo(const std::string& text, const std::string& caption) override;
  void Wait(const std::string& text, const std::string& caption, double seconds) override;
  void Run(const std::string& text, const std::string& caption, const std::function<void()>& action) override;
  bool Progress(const MeterAction& action, const std::string& text, const std::string& caption) override;
  void SysRefresh() override;
  ErrorChoice ShowErrorDialog(const ErrorDialogSpec& spec) override;
  void OpenTextFile(const std::string& path) override { opened_files_.push_back(path); }
  int FreeResourcePercent(ResourceKind) override { return free_percent_; }
  void Interact(HeadlessDialog& dialog) override;

 private:
  struct MeterState;
  BoxRecord& Record(BoxKind kind, const std::string& text, const std::string& caption);
  void Notify(size_t index);

  std::deque<bool> yes_no_;
  std::deque<ErrorDialogAnswer> error_answers_;
  std::deque<std::function<void(HeadlessDialog&)>> dialog_users_;
  std::deque<int> cancel_at_;
  std::function<void(const BoxRecord&)> on_box_;
  int free_percent_ = 100;

  std::vector<BoxRecord> boxes_;
  std::vector<ErrorDialogSpec> error_dialogs_;
  std::vector<std::string> opened_files_;
  std::vector<std::string> unexpected_;
  int sys_refreshes_ = 0;
  MeterState* meter_ = nullptr;  // the innermost progress box being shown
};

}  // namespace dbs::ui
