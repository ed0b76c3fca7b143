#include "access/net_open.h"

#include <algorithm>

#include "access/net_text.h"
#include "engine/workarea/api.h"
#include "errors/error_sys.h"
#include "errors/proc_frame.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace dbs {

namespace {

bool TableFileExists(const std::string& file) {
  return platform::Env::Default()->Exists(platform::NormalizeSeparators(file));
}

// The open loop shared by NET_USE and NET_USE1. `question` builds the text
// of the retry question from the mode word.
bool OpenWithRetry(const std::string& file, const std::string& alias, int tries, int seconds, bool shared,
                   const std::function<std::string(const std::string&)>& question) {
  tries = std::max(tries, 1);
  int remaining = tries;
  bool answer = false;
  for (;;) {
    DBUSEAREA(false, "", file, alias, shared, false);
    // Without the flag the open either worked or failed for another reason,
    // which the error handler has reported; only an open table is success.
    if (!NETERR()) return USED();
    if (remaining == tries) {
      std::string mode = shared ? "SHARED" : "EXCLUSIVE";
      answer = ui::MSGYESNO(question(mode), net::kNetworkUserCaption + platform::UserName() + " !");
      if (answer) remaining = tries;
    }
    if (!answer) return false;
    --remaining;
    if (remaining > 0 && seconds > 0) NET_WARTEN(tries, remaining, seconds);
    if (remaining == 0) remaining = tries;
  }
}

[[noreturn]] void MissingTable(const std::string& shown) {
  ui::NMSGBOX("Die Datei -> " + shown + " fehlt !", net::kAttention);
  EndProgramAfterError();
}

}  // namespace

bool NET_USE(const std::string& file, int tries, int seconds, bool shared) {
  DBS_PROC("NET_USE", file, tries, seconds, shared);
  if (!TableFileExists(file)) MissingTable(file);
  DBS_LINE();
  std::string upper = platform::ToUpperAscii(file);
  return OpenWithRetry(file, "", tries, seconds, shared, [&](const std::string& mode) {
    return net::kOpen + mode + "  von " + upper + net::kNotPossible + net::kTryAgain;
  });
}

bool NET_USE1(const std::string& file, int tries, int seconds, bool shared) {
  DBS_PROC("NET_USE1", file, tries, seconds, shared);
  std::string name = platform::ToUpperAscii(platform::WithDefaultExtension(file, ".dbf"));
  if (!TableFileExists(name)) MissingTable(name);
  DBS_LINE();
  return OpenWithRetry(name, "TESTDBF", tries, seconds, shared, [&](const std::string& mode) {
    return net::kOpen + "( " + mode + " ) von " + name + net::kNotPossible + net::kTryAgain;
  });
}

bool NET_CLOSE(int tries, int seconds, const Value& /*ignored*/) {
  DBS_PROC("NET_CLOSE", tries, seconds);
  std::string name = platform::ToUpperAscii(DBF());
  for (;;) {
    // Only this close decides: a flag left by an earlier refused open or
    // append must not make a finished close look refused.
    NETERR(false);
    DBCLOSEAREA();
    if (!NETERR()) return true;
    DBS_LINE();
    if (!ui::MSGYESNO(net::kClose + name + " zur Zeit nicht m\xF6glich !" + net::kTryAgain, net::kNetworkErrorTitle))
      return false;
    if (tries > 0 && seconds > 0) NET_WARTEN(tries, tries, seconds);
  }
}

void NET_WARTEN(int total, int remaining, int seconds) {
  DBS_PROC("NET_WARTEN", total, remaining, seconds);
  ui::MSGMETER(
      [&](ui::Meter& meter, ui::TextLine& text, ui::ProgressBox&, bool&) {
        ZEIG_WARTE(total, remaining, seconds, meter, text);
      },
      net::kRemaining + std::to_string(remaining) + ". Versuch...");
}

void ZEIG_WARTE(int total, int remaining, int seconds, ui::Meter& meter, ui::TextLine& text) {
  platform::Env* env = platform::Env::Default();
  meter.SetTotal(total);
  uint64_t start = env->NowMillis();
  text.SetText(net::kRemaining + std::to_string(remaining));
  meter.Set(remaining);
  ui::SYSREFRESH();
  // The wait is measured on the environment's steady clock, so it ends
  // after `seconds` whatever the time of day; messages are not dispatched.
  const uint64_t span = seconds > 0 ? static_cast<uint64_t>(seconds) * 1000 : 0;
  for (;;) {
    uint64_t now = env->NowMillis();
    if (now < start) start = now;
    if (now - start >= span) return;
    env->SleepMillis(span - (now - start));
  }
}

}  // namespace dbs
