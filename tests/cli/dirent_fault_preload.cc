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
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

bool Injected(const char* fault) {
  const char* value = std::getenv("QLX_DIRENT_FAULT");
  return value != nullptr && std::strcmp(value, fault) == 0;
}

struct Delay {
  std::uint64_t seed = 0;
  unsigned most_us = 0;
};

const Delay& DelayAsked() {
  static const Delay delay = [] {
    Delay asked;
    const char* value = std::getenv("QLX_IO_DELAY");
    if (value == nullptr) return asked;
    char* end = nullptr;
    asked.seed = std::strtoull(value, &end, 10);
    if (end != nullptr && *end == ':')
      asked.most_us = static_cast<unsigned>(std::strtoul(end + 1, nullptr, 10));
    return asked;
  }();
  return delay;
}

void Wait() {
  static std::atomic<std::uint64_t> calls{0};
  const Delay& delay = DelayAsked();
  if (delay.most_us == 0) return;
  std::uint64_t z = delay.seed * 1000003 + calls.fetch_add(1) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  usleep(static_cast<useconds_t>(z % (delay.most_us + 1)));
}

// How many reads each descriptor has had since it was last read from the start. A descriptor
// number is reused once closed, so a read that starts a folder afresh (offset 0) counts anew.
std::mutex reads_mutex;
std::vector<int>& ReadsOf() {
  static std::vector<int> reads;
  return reads;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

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

extern "C" ssize_t getdents64(int folder, void* buffer, size_t size) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("getdents64");
  Wait();
  if (Injected("eio") && folder >= 0) {
    std::lock_guard lock(reads_mutex);
    std::vector<int>& reads = ReadsOf();
    if (static_cast<std::size_t>(folder) >= reads.size()) reads.resize(folder + 1, 0);
    if (lseek(folder, 0, SEEK_CUR) == 0) reads[folder] = 0;
    if (++reads[folder] == 2) {
      errno = EIO;
      return -1;
    }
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
