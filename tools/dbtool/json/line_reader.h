// Lines of a file descriptor, read in large blocks: each line is a view into
// the reader's buffer, valid until the next call.
#pragma once

#include <string_view>
#include <vector>

namespace dbtool {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buf_(kBlock) {}

  // The next line without its '\n'; a last line without one counts too.
  // False at the end of the input or after a read error (error() tells).
  bool Next(std::string_view* line);
  int error() const { return error_; }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;
  bool Fill();

  int fd_;
  std::vector<char> buf_;
  size_t begin_ = 0;  // unread bytes are [begin_, end_)
  size_t end_ = 0;
  size_t scanned_ = 0;  // bytes from begin_ known to hold no '\n'
  bool eof_ = false;
  int error_ = 0;
};

}  // namespace dbtool
