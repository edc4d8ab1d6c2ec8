// A growable text written through raw pointers, for the writers of result
// files and fwrite tables that put numbers and fields by pointer
// (numerics/number_text.hpp's put_* functions, put_csv_text).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace velkora {

// room(n) guarantees n bytes at the end, the caller writes them and commits
// the new end, so that fields need no per-character capacity checks.
// clear() keeps the capacity.
class TextBuffer {
 public:
  char* room(size_t n) {
    if (len_ + n > buf_.size()) buf_.resize(std::max(buf_.size() * 2, len_ + n + 4096));
    return buf_.data() + len_;
  }
  void commit(char* end) noexcept { len_ = static_cast<size_t>(end - buf_.data()); }
  void append(std::string_view s) {
    char* p = room(s.size());
    std::memcpy(p, s.data(), s.size());
    len_ += s.size();
  }
  size_t size() const noexcept { return len_; }
  void clear() noexcept { len_ = 0; }
  void reserve(size_t n) {
    if (n > buf_.size()) buf_.resize(n);
  }
  std::string_view view() const noexcept { return {buf_.data(), len_}; }
  std::string take() {
    buf_.resize(len_);
    len_ = 0;
    return std::move(buf_);
  }

 private:
  std::string buf_;
  size_t len_ = 0;
};

}  // namespace velkora
