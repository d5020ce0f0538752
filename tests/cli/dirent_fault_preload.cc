// Loaded into quellix-list with LD_PRELOAD, to make folder reads behave as some file systems and
// failing disks do, where no fixture on this machine could: QLX_DIRENT_FAULT=unknown reports
// every entry's type as DT_UNKNOWN (as file systems that keep no type in the folder do), and
// QLX_DIRENT_FAULT=eio fails the second read of each open folder with EIO (a disk failing after
// the first block). Without the variable every call goes to the C library unchanged.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Injected(const char* fault) {
  const char* value = std::getenv("QLX_DIRENT_FAULT");
  return value != nullptr && std::strcmp(value, fault) == 0;
}

// How many reads each descriptor has had since it was last read from the start. A descriptor
// number is reused once closed, so a read that starts a folder afresh (offset 0) counts anew.
std::vector<int>& ReadsOf() {
  static std::vector<int> reads;
  return reads;
}

}  // namespace

extern "C" ssize_t getdents64(int folder, void* buffer, size_t size) {
  static const auto real =
      reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "getdents64"));
  if (Injected("eio") && folder >= 0) {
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
