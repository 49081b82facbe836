// sharedtext.h: a fixed-capacity text that several threads read and one or
// more threads replace. Every replacement and every read copies the whole text
// under the text's own lock, so no reader ever sees a mix of an old and a new
// value. Longer input is cut to fit; nothing is written past the buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <mutex>

template <size_t N>
class SharedText {
 public:
  static constexpr size_t kCapacity = N;  // bytes, the terminating NUL included

  void Set(const char* psz) {
    std::lock_guard<std::mutex> lock(m_);
    size_t cch = psz ? strnlen(psz, N - 1) : 0;
    memcpy(sz_, psz ? psz : "", cch);
    sz_[cch] = '\0';
  }
  // Copies the text into pszOut (cbOut bytes at most, NUL included); returns
  // its length.
  size_t Get(char* pszOut, size_t cbOut) const {
    std::lock_guard<std::mutex> lock(m_);
    if (cbOut == 0) return 0;
    size_t cch = strnlen(sz_, N);
    if (cch > cbOut - 1) cch = cbOut - 1;
    memcpy(pszOut, sz_, cch);
    pszOut[cch] = '\0';
    return cch;
  }
  bool IsEmpty() const {
    std::lock_guard<std::mutex> lock(m_);
    return sz_[0] == '\0';
  }

 private:
  mutable std::mutex m_;
  char sz_[N] = {};
};
