// What the seams that stand in for the C library's system calls share: the call they hand on
// to, the seeded waits of a drive whose answers wait, the failing second read of a folder and the
// memory fault at a marked entry.
// Header only: the preloaded seams are built as modules of their own.
#ifndef QLX_TESTS_SUPPORT_INTERPOSED_CALLS_H_
#define QLX_TESTS_SUPPORT_INTERPOSED_CALLS_H_

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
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

/// Where the first entry of a folder read (`got` bytes of getdents64 in `buffer`) whose name
/// starts with `marker` lies, and the entry before it (null when it comes first); nullopt when
/// no entry of the read is so named.
struct MarkedEntry {
  ssize_t at;
  const dirent64* previous;
};
inline std::optional<MarkedEntry> FindMarkedEntry(const void* buffer, ssize_t got,
                                                  std::string_view marker) {
  const auto* bytes = static_cast<const char*>(buffer);
  const dirent64* previous = nullptr;
  for (ssize_t at = 0; at < got;) {
    const auto* entry = reinterpret_cast<const dirent64*>(bytes + at);
    if (std::string_view(entry->d_name).starts_with(marker)) return MarkedEntry{at, previous};
    previous = entry;
    at += entry->d_reclen;
  }
  return std::nullopt;
}

/// Makes memory run out as the walk reaches the entry whose name starts with `marker`, not as
/// it reads the batch holding it: the entries read before it are handed out (their bytes are
/// what this returns) and the folder is set back to the marked entry, so that the next read
/// starts with it and throws std::bad_alloc. `got` when no entry of the read is marked.
inline ssize_t RunOutOfMemoryAtMarker(int folder, const void* buffer, ssize_t got,
                                      std::string_view marker) {
  const std::optional<MarkedEntry> marked = FindMarkedEntry(buffer, got, marker);
  if (!marked) return got;
  if (marked->previous == nullptr) throw std::bad_alloc();
  // A directory's offsets are cookies that only lseek takes back.
  if (lseek(folder, marked->previous->d_off, SEEK_SET) < 0) throw std::bad_alloc();
  return marked->at;
}

}  // namespace qlx::testing

#endif  // QLX_TESTS_SUPPORT_INTERPOSED_CALLS_H_
