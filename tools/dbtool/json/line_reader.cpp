#include "tools/dbtool/json/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dbtool {

bool LineReader::Next(std::string_view* line) {
  for (;;) {
    const char* start = buf_.data() + begin_;
    const void* nl = std::memchr(start + scanned_, '\n', end_ - begin_ - scanned_);
    if (nl) {
      size_t len = static_cast<size_t>(static_cast<const char*>(nl) - start);
      *line = std::string_view(start, len);
      begin_ += len + 1;
      scanned_ = 0;
      return true;
    }
    scanned_ = end_ - begin_;
    if (eof_ || error_ != 0) {
      if (error_ != 0 || begin_ == end_) return false;
      *line = std::string_view(start, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      return true;
    }
    Fill();
  }
}

// Moves the unread bytes to the front, makes room (a line longer than the
// buffer doubles it) and reads once.
bool LineReader::Fill() {
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
  // At most 1 GiB a call: Windows' read() counts in 32 bits.
  size_t want = std::min(buf_.size() - end_, size_t{1} << 30);
  for (;;) {
    auto n = ::read(fd_, buf_.data() + end_, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return false;
    }
    if (n == 0) eof_ = true;
    end_ += static_cast<size_t>(n);
    return n > 0;
  }
}

}  // namespace dbtool
