// Owners of the system's handles: each is closed with its holder, whatever way the holder goes,
// an exception (exhausted memory) included.
#ifndef QLX_LISTING_POSIX_HANDLES_H_
#define QLX_LISTING_POSIX_HANDLES_H_

#include <iconv.h>
#include <unistd.h>

#include <utility>

#include "listing/errno_keeper.h"

namespace qlx::listing {

/// One file descriptor, or none (-1). Closing leaves errno as it was: a holder that goes on
/// the way out of a failed call must not change the failure the call reports.
class UniqueFd {
 public:
  UniqueFd() = default;
  /// Takes `fd` (-1 for none).
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const noexcept { return fd_; }
  bool open() const noexcept { return fd_ >= 0; }
  /// Hands the descriptor to the caller, who closes it.
  int Release() noexcept { return std::exchange(fd_, -1); }
  /// Closes the descriptor held, if any, and takes `fd`.
  void Reset(int fd = -1) noexcept {
    if (fd_ >= 0) {
      ErrnoKeeper keep_errno;
      close(fd_);
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

/// One iconv conversion, or none.
class IconvHandle {
 public:
  /// The conversion from `from` to `to`; none when iconv_open refuses it.
  IconvHandle(const char* to, const char* from) noexcept : handle_(iconv_open(to, from)) {}
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  ~IconvHandle() {
    if (open()) {
      ErrnoKeeper keep_errno;
      iconv_close(handle_);
    }
  }

  bool open() const noexcept { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const noexcept { return handle_; }

 private:
  iconv_t handle_;
};

}  // namespace qlx::listing

#endif  // QLX_LISTING_POSIX_HANDLES_H_
