// Replaces the C library's openat, getdents64 and fstatat in this test program: every call
// goes to the C library, after the wait or before the failure the seam asks for. Calls come
// from the walk's reading threads as well as from the test's own: the settings are read
// atomically, and the waits are drawn from one shared counter, so that answers arrive in an
// order no single thread would give.
#include "tests/listing/io_seam.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include "tests/support/interposed_calls.h"

namespace qlx::listing::testing {
namespace {

std::atomic<std::uint64_t> seed{0};
std::atomic<unsigned> most_delay_us{0};
std::atomic<bool> bad_alloc_at_marker{false};
std::atomic<bool> eio_on_second_read{false};

void Wait() { qlx::testing::SeededWait(seed.load(), most_delay_us.load()); }

}  // namespace

void SetIoSeam(const IoSeam& seam) {
  seed = seam.seed;
  most_delay_us = seam.most_delay_us;
  bad_alloc_at_marker = seam.bad_alloc_at_marker;
  eio_on_second_read = seam.eio_on_second_read;
}

}  // namespace qlx::listing::testing

using qlx::testing::RealCall;

extern "C" int openat(int at, const char* path, int flags, ...) {
  static const auto real = RealCall<int (*)(int, const char*, int, ...)>("openat");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = qlx::testing::OpenMode(flags, arguments);
  va_end(arguments);
  qlx::listing::testing::Wait();
  return real(at, path, flags, mode);
}

extern "C" int fstatat(int at, const char* path, struct stat* status, int flags) {
  static const auto real = RealCall<int (*)(int, const char*, struct stat*, int)>("fstatat");
  qlx::listing::testing::Wait();
  return real(at, path, status, flags);
}

extern "C" ssize_t getdents64(int folder, void* buffer, size_t size) {
  namespace seam = qlx::listing::testing;
  static const auto real = RealCall<ssize_t (*)(int, void*, size_t)>("getdents64");
  seam::Wait();
  if (seam::eio_on_second_read.load() && folder >= 0 && qlx::testing::IsSecondRead(folder)) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = real(folder, buffer, size);
  if (got <= 0 || !seam::bad_alloc_at_marker.load()) return got;
  return qlx::testing::RunOutOfMemoryAtMarker(folder, buffer, got, seam::kBadAllocMarker);
}
