// The file system as a slow or failing drive gives it, for the walk in this process: the system
// calls the walk makes (openat, getdents64, fstatat) wait, fail or raise as a test sets.
#ifndef QLX_TESTS_LISTING_IO_SEAM_H_
#define QLX_TESTS_LISTING_IO_SEAM_H_

#include <cstdint>

namespace qlx::listing::testing {

struct IoSeam {
  /// Each call waits a time drawn from this seed's sequence, up to `most_delay_us`; 0 waits not.
  std::uint64_t seed = 0;
  unsigned most_delay_us = 0;
  /// Reading an entry whose name starts with kBadAllocMarker raises std::bad_alloc, after the
  /// entries before it were handed out, as memory running out there would.
  bool bad_alloc_at_marker = false;
  /// The second read of each open folder fails with EIO, as a disk failing after the first
  /// block does.
  bool eio_on_second_read = false;
};

inline constexpr char kBadAllocMarker[] = "qlx-inject-bad-alloc";

/// Sets what the calls do from now on, on every thread; the default IoSeam passes every call
/// through unchanged.
void SetIoSeam(const IoSeam& seam);

}  // namespace qlx::listing::testing

#endif  // QLX_TESTS_LISTING_IO_SEAM_H_
