// sharedtext.h: a fixed-capacity text that several threads read and one or
// more threads replace. Every replacement and every read copies the whole text
// under the text's own lock, so no reader ever sees a mix of an old and a new
// value. Longer input is cut to fit, where a character ends; nothing is
// written past the buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <mutex>

#include "platform/pm.h"

template <size_t N>
class SharedText {
 public:
  static constexpr size_t kCapacity = N;  // bytes, the terminating NUL included

  void Set(const char* psz) {
    std::lock_guard<std::mutex> lock(m_);
    PmCopyText(sz_, N, psz);
  }
  // Copies the text into pszOut (cbOut bytes at most, NUL included); returns
  // its length.
  size_t Get(char* pszOut, size_t cbOut) const {
    std::lock_guard<std::mutex> lock(m_);
    return PmCopyText(pszOut, cbOut, sz_);
  }
  bool IsEmpty() const {
    std::lock_guard<std::mutex> lock(m_);
    return sz_[0] == '\0';
  }

 private:
  mutable std::mutex m_;
  char sz_[N] = {};
};
