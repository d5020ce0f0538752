// What the seams that stand in for the C library's system calls share: the call they hand on
// to, the seeded waits of a drive whose answers wait, and the failing second read of a folder.
// Header only: the preloaded seams are built as modules of their own.
#ifndef QLX_TESTS_SUPPORT_INTERPOSED_CALLS_H_
#define QLX_TESTS_SUPPORT_INTERPOSED_CALLS_H_

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace qlx::testing {

/// The C library's own `name`, which the seam hands each call on to.
template <typename Function>
Function RealCall(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

/// Waits a time drawn from `seed`'s sequence, up to `most_us` microseconds (none for 0). The
/// calls of every thread draw from one counter, so that answers arrive in an order no single
/// thread would give, and a seed gives the same waits to the same sequence of calls.
inline void SeededWait(std::uint64_t seed, unsigned most_us) {
  static std::atomic<std::uint64_t> calls{0};
  if (most_us == 0) return;
  std::uint64_t z = seed * 1000003 + calls.fetch_add(1) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  usleep(static_cast<useconds_t>(z % (most_us + 1)));
}

/// Whether this read of the open `folder` is its second since it was read from its start. A
/// descriptor number is reused once closed, so a read from offset 0 starts the count again.
inline bool IsSecondRead(int folder) {
  static std::mutex mutex;
  static auto* reads = new std::unordered_map<int, int>;
  std::lock_guard lock(mutex);
  int& count = (*reads)[folder];
  if (lseek(folder, 0, SEEK_CUR) == 0) count = 0;
  return ++count == 2;
}

/// The mode argument of an openat call, when its flags say there is one.
inline mode_t OpenMode(int flags, va_list arguments) {
  if ((flags & O_CREAT) == 0 && (flags & O_TMPFILE) != O_TMPFILE) return 0;
  return va_arg(arguments, mode_t);
}

}  // namespace qlx::testing

#endif  // QLX_TESTS_SUPPORT_INTERPOSED_CALLS_H_
