// Loaded into quellix-list with LD_PRELOAD, to make folder reads behave as some file systems,
// failing disks and slow drives do, where no fixture on this machine could:
// QLX_DIRENT_FAULT=unknown reports every entry's type as DT_UNKNOWN (as file systems that keep no
// type in the folder do), QLX_DIRENT_FAULT=eio fails the second read of each open folder with EIO
// (a disk failing after the first block), and QLX_IO_DELAY=SEED:MOST makes every openat,
// getdents64 and fstatat wait a time drawn from SEED's sequence, up to MOST microseconds (a
// drive whose answers wait, and arrive out of order where several are in flight). Without the
// variables every call goes to the C library unchanged. Calls come from the walk's reading
// threads too: the shared state is locked or atomic.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tests/support/interposed_calls.h"

namespace {

using qlx::testing::RealCall;

bool Injected(const char* fault) {
  const char* value = std::getenv("QLX_DIRENT_FAULT");
  return value != nullptr && std::strcmp(value, fault) == 0;
}

// QLX_IO_DELAY=SEED:MOST, read once.
void Wait() {
  static const auto delay = [] {
    struct {
      std::uint64_t seed = 0;
      unsigned most_us = 0;
    } asked;
    const char* value = std::getenv("QLX_IO_DELAY");
    if (value == nullptr) return asked;
    char* end = nullptr;
    asked.seed = std::strtoull(value, &end, 10);
    if (end != nullptr && *end == ':') {
      asked.most_us = static_cast<unsigned>(std::strtoul(end + 1, nullptr, 10));
    }
    return asked;
  }();
  qlx::testing::SeededWait(delay.seed, delay.most_us);
}

}  // namespace

extern "C" int openat(int at, const char* path, int flags, ...) {
  static const auto real = RealCall<int (*)(int, const char*, int, ...)>("openat");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = qlx::testing::OpenMode(flags, arguments);
  va_end(arguments);
  Wait();
  return real(at, path, flags, mode);
}

extern "C" int fstatat(int at, const char* path, struct stat* status, int flags) {
  static const auto real = RealCall<int (*)(int, const char*, struct stat*, int)>("fstatat");
  Wait();
  return real(at, path, status, flags);
}

extern "C" ssize_t getdents64(int folder, void* buffer, size_t size) {
  static const auto real = RealCall<ssize_t (*)(int, void*, size_t)>("getdents64");
  Wait();
  if (Injected("eio") && folder >= 0 && qlx::testing::IsSecondRead(folder)) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = real(folder, buffer, size);
  if (got > 0 && Injected("unknown")) {
    auto* bytes = static_cast<char*>(buffer);
    for (ssize_t at = 0; at < got;) {
      auto* entry = reinterpret_cast<dirent64*>(bytes + at);
      entry->d_type = DT_UNKNOWN;
      at += entry->d_reclen;
    }
  }
  return got;
}
