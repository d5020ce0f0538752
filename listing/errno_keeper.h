// Keeps errno as it was across a call of the listing engine.
#ifndef QLX_LISTING_ERRNO_KEEPER_H_
#define QLX_LISTING_ERRNO_KEEPER_H_

#include <cerrno>

namespace qlx::listing {

// Failures are reported by return value only: whatever errno held before a call is what the
// caller finds afterwards.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

}  // namespace qlx::listing

#endif  // QLX_LISTING_ERRNO_KEEPER_H_
