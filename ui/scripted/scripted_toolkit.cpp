/*
 * Plays a test script against the toolkit calls. Each box is appended to boxes_, and scripted
 * answers are taken from the front of their queues; a call with no answer left is logged in
 * unexpected_ and gets a fallback result. A progress box hands its action a MeterState that writes
 * each setting back into the box's record by index. meter_ chains nested boxes so that
 * SysRefresh() counts refreshes against the innermost one and sets its end flag at the scripted
 * count.
 */
#include "ui/scripted/scripted_toolkit.h"

#include "platform/env.h"

namespace dbs::ui {

// The meter, text line and box handed to a progress box's action; every
// setting is written into the box's record.
struct ScriptedToolkit::MeterState final : Meter, TextLine, ProgressBox {
  MeterState(ScriptedToolkit& t, size_t index, int cancel_at) : t_(t), index_(index), cancel_at_(cancel_at) {}

  // Looks the record up by index on each call, because boxes shown by the action may grow boxes_
  // and move its elements.
  BoxRecord& rec() { return t_.boxes_[index_]; }
  void SetTotal(double total) override {
    total_ = total;
    rec().meter_totals.push_back(total);
  }
  double Total() const override { return total_; }
  void Set(double position) override {
    pos_ = position;
    rec().meter_positions.push_back(position);
  }
  double Position() const override { return pos_; }
  void Refresh() override {}
  void SetText(const std::string& text) override {
    text_ = text;
    rec().text_lines.push_back(text);
  }
  std::string Text() const override { return text_; }
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override { caption_ = caption; }

  ScriptedToolkit& t_;
  size_t index_;
  int cancel_at_;  // 0: never
  int refreshes_ = 0;
  bool end = false;
  double total_ = 0;
  double pos_ = 0;
  std::string text_;
  std::string caption_;
  // The progress box that was innermost before this one, restored when this one ends.
  MeterState* outer = nullptr;
};

ScriptedToolkit::ScriptedToolkit() = default;
ScriptedToolkit::~ScriptedToolkit() = default;

void ScriptedToolkit::AnswerYesNo(std::initializer_list<bool> answers) {
  for (bool a : answers) yes_no_.push_back(a);
}

std::vector<BoxRecord> ScriptedToolkit::BoxesOf(BoxKind kind) const {
  std::vector<BoxRecord> out;
  for (const BoxRecord& b : boxes_)
    if (b.kind == kind) out.push_back(b);
  return out;
}

std::vector<std::string> ScriptedToolkit::LeftOver() const {
  std::vector<std::string> out;
  for (bool a : yes_no_) out.push_back(std::string("unused Yes/No answer: ") + (a ? "Yes" : "No"));
  if (!error_answers_.empty()) out.push_back(std::to_string(error_answers_.size()) + " unused error dialog answer(s)");
  if (!dialog_users_.empty()) out.push_back(std::to_string(dialog_users_.size()) + " unused dialog action(s)");
  if (!cancel_at_.empty()) out.push_back(std::to_string(cancel_at_.size()) + " unused Cancel request(s)");
  return out;
}

void ScriptedToolkit::ClearRecords() {
  boxes_.clear();
  error_dialogs_.clear();
  opened_files_.clear();
  unexpected_.clear();
  // Script queues are kept; only what was recorded is cleared.
  sys_refreshes_ = 0;
}

BoxRecord& ScriptedToolkit::Record(BoxKind kind, const std::string& text, const std::string& caption) {
  BoxRecord r;
  r.kind = kind;
  r.text = text;
  r.caption = caption;
  r.shown_at_ms = platform::Env::Default()->NowMillis();
  boxes_.push_back(std::move(r));
  // The reference is valid only until the next box is recorded.
  return boxes_.back();
}

void ScriptedToolkit::Notify(size_t index) {
  if (on_box_) {
    BoxRecord copy = boxes_[index];  // the callback may show further boxes
    on_box_(copy);
  }
}

void ScriptedToolkit::MessageBox(BoxKind kind, const std::string& text, const std::string& caption) {
  Record(kind, text, caption);
  std::string title = caption;
  ShownWindow shown(*this, &title);
  Notify(boxes_.size() - 1);
}

bool ScriptedToolkit::YesNo(const std::string& text, const std::string& caption) {
  bool answer = false;
  if (yes_no_.empty()) {
    unexpected_.push_back("unexpected MSGYESNO \"" + text + "\" captioned \"" + caption + "\" (answered No)");
  } else {
    answer = yes_no_.front();
    yes_no_.pop_front();
  }
  // The record is made after the answer is taken, so it carries the answer given, which is No when
  // unscripted.
  Record(BoxKind::kYesNo, text, caption).answer = answer;
  Notify(boxes_.size() - 1);
  return answer;
}

void ScriptedToolkit::Wait(const std::string& text, const std::string& caption, double seconds) {
  Record(BoxKind::kWait, text, caption).seconds = seconds;
  Notify(boxes_.size() - 1);
}

void ScriptedToolkit::Run(const std::string& text, const std::string& caption, const std::function<void()>& action) {
  Record(BoxKind::kRun, text, caption);
  std::string title = caption;
  ShownWindow shown(*this, &title);
  Notify(boxes_.size() - 1);
  if (action) action();
}

bool ScriptedToolkit::Progress(const MeterAction& action, const std::string& text, const std::string& caption) {
  Record(BoxKind::kMeter, text, caption);
  size_t index = boxes_.size() - 1;
  // 0 means never cancel, so without a scripted request the box runs to its end.
  int cancel_at = 0;
  if (!cancel_at_.empty()) {
    cancel_at = cancel_at_.front();
    cancel_at_.pop_front();
  }
  MeterState state(*this, index, cancel_at);
  state.caption_ = caption;
  state.text_ = text;
  state.outer = meter_;
  meter_ = &state;
  ShownWindow shown(*this, &state.caption_);
  Notify(index);
  // Restores the outer progress box even when the action throws, so a later SysRefresh never
  // reaches the freed state.
  struct Restore {
    ScriptedToolkit& t;
    MeterState& s;
    ~Restore() { t.meter_ = s.outer; }
  } restore{*this, state};
  // The same object serves as meter, text line and box, and its end flag is the one SysRefresh
  // sets.
  if (action) action(state, state, state, state.end);
  boxes_[index].cancelled = state.end;
  return state.end;
}

void ScriptedToolkit::SysRefresh() {
  ++sys_refreshes_;
  // With CancelMeterAtRefresh(3), the third refresh inside the box sets end; later refreshes keep
  // counting but never match again.
  if (meter_ && meter_->cancel_at_ > 0 && ++meter_->refreshes_ == meter_->cancel_at_) meter_->end = true;
}

ErrorChoice ScriptedToolkit::ShowErrorDialog(const ErrorDialogSpec& spec) {
  error_dialogs_.push_back(spec);
  std::string title = spec.caption;
  ShownWindow shown(*this, &title);
  if (error_answers_.empty()) {
    unexpected_.push_back("unexpected error dialog: " + spec.message);
    return ErrorChoice::kNone;
  }
  // Each answer is used once, even if its choice turns out not to be offered.
  ErrorDialogAnswer a = std::move(error_answers_.front());
  error_answers_.pop_front();
  // while_shown runs first, so an error it raises opens a nested dialog that takes the next
  // answer.
  if (a.while_shown) a.while_shown();
  if (a.open_log) OpenTextFile(spec.log_path);
  // Only a choice the dialog offers can be made.
  for (const ErrorDialogButton& b : spec.buttons)
    if (b.choice == a.choice) return a.choice;
  unexpected_.push_back("the error dialog offers no button for the scripted choice");
  return ErrorChoice::kNone;
}

void ScriptedToolkit::Interact(HeadlessDialog& dialog) {
  if (dialog_users_.empty()) {
    unexpected_.push_back("unexpected dialog \"" + dialog.Caption() + "\" (closed at once)");
    dialog.End();
    return;
  }
  // The action is moved out and popped before it runs, so a dialog it opens takes the next
  // scripted action.
  auto user = std::move(dialog_users_.front());
  dialog_users_.pop_front();
  user(dialog);
  dialog.End();
}

}  // namespace dbs::ui
