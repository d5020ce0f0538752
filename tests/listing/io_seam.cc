// Replaces the C library's openat, getdents64 and fstatat in this test program: every call
// goes to the C library, after the wait or before the failure the seam asks for. Calls come
// from the walk's reading threads as well as from the test's own: the settings are read
// atomically, and the waits are drawn from one shared counter, so that answers arrive in an
// order no single thread would give.
#include "tests/listing/io_seam.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace qlx::listing::testing {
namespace {

std::atomic<std::uint64_t> seed{0};
std::atomic<unsigned> most_delay_us{0};
std::atomic<bool> bad_alloc_at_marker{false};
std::atomic<bool> eio_on_second_read{false};
std::atomic<std::uint64_t> calls{0};

// Reads of each open folder since it was last read from its start; a descriptor number is
// reused once closed, so a read from offset 0 starts the count again.
std::mutex reads_mutex;
std::unordered_map<int, int>& ReadsOf() {
  static auto* reads = new std::unordered_map<int, int>;
  return *reads;
}

std::uint64_t SplitMix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

void Wait() {
  const unsigned most = most_delay_us.load();
  if (most == 0) return;
  const std::uint64_t draw = SplitMix(seed.load() * 1000003 + calls.fetch_add(1));
  usleep(static_cast<useconds_t>(draw % (most + 1)));
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void SetIoSeam(const IoSeam& seam) {
  seed = seam.seed;
  most_delay_us = seam.most_delay_us;
  bad_alloc_at_marker = seam.bad_alloc_at_marker;
  eio_on_second_read = seam.eio_on_second_read;
}

}  // namespace qlx::listing::testing

using qlx::listing::testing::Real;
using qlx::listing::testing::Wait;

extern "C" int openat(int at, const char* path, int flags, ...) {
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  Wait();
  return real(at, path, flags, mode);
}

extern "C" int fstatat(int at, const char* path, struct stat* status, int flags) {
  static const auto real = Real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  Wait();
  return real(at, path, status, flags);
}

// The fault strikes as the walk reaches the marked entry, not as it reads the batch holding it:
// the entries read before it are handed out, and the folder is set back to the marked entry, so
// that the next read starts with it and fails.
extern "C" ssize_t getdents64(int folder, void* buffer, size_t size) {
  namespace seam = qlx::listing::testing;
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("getdents64");
  Wait();
  if (seam::eio_on_second_read.load() && folder >= 0) {
    std::lock_guard lock(seam::reads_mutex);
    int& reads = seam::ReadsOf()[folder];
    if (lseek(folder, 0, SEEK_CUR) == 0) reads = 0;
    if (++reads == 2) {
      errno = EIO;
      return -1;
    }
  }
  const ssize_t got = real(folder, buffer, size);
  if (got <= 0 || !seam::bad_alloc_at_marker.load()) return got;
  auto* bytes = static_cast<char*>(buffer);
  const dirent64* previous = nullptr;
  for (ssize_t at = 0; at < got;) {
    const auto* entry = reinterpret_cast<const dirent64*>(bytes + at);
    if (std::strncmp(entry->d_name, seam::kBadAllocMarker, sizeof seam::kBadAllocMarker - 1) == 0) {
      if (previous == nullptr) throw std::bad_alloc();
      if (lseek(folder, previous->d_off, SEEK_SET) < 0) throw std::bad_alloc();
      return at;
    }
    previous = entry;
    at += entry->d_reclen;
  }
  return got;
}
