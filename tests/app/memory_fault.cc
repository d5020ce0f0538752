// Replaces the C library's getdents64, in the preloaded fault library and in the in-process
// failure tests, to make memory run out in the middle of a walk (see memory_fault.h). GLib's own
// g_malloc aborts instead of throwing, so no real allocation failure could show how a failure
// escaping the walk is handled. The walk reads every folder it lists through getdents64, from
// C++, whatever the lines show, so the exception thrown here unwinds through the walk only.
// Every call without the fault goes to the C library unchanged.
#include "tests/app/memory_fault.h"

#include <dirent.h>
#include <dlfcn.h>
#include <glib.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>

namespace {

bool WalkFaultInjected() {
  const char* fault = g_getenv("QLX_INJECT_FAULT");
  return fault != nullptr && std::strcmp(fault, "walk") == 0;
}

bool StartsWithMarker(const char* name) {
  return std::strncmp(name, qlx::testing::kBadAllocMarker,
                      sizeof qlx::testing::kBadAllocMarker - 1) == 0;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The fault strikes as the walk reaches the marked entry, not as it reads the batch holding it:
// the entries read before it are handed out, and the folder is set back to the marked entry,
// so that the next read starts with it and fails.
extern "C" ssize_t getdents64(int folder, void* buffer, size_t size) {
  static const auto real = Real<ssize_t (*)(int, void*, size_t)>("getdents64");
  const ssize_t got = real(folder, buffer, size);
  if (got <= 0 || !WalkFaultInjected()) return got;
  auto* bytes = static_cast<char*>(buffer);
  const dirent64* previous = nullptr;
  for (ssize_t at = 0; at < got;) {
    const auto* entry = reinterpret_cast<const dirent64*>(bytes + at);
    if (StartsWithMarker(entry->d_name)) {
      if (previous == nullptr) throw std::bad_alloc();
      // A directory's offsets are cookies that only lseek takes back.
      if (lseek(folder, previous->d_off, SEEK_SET) < 0) throw std::bad_alloc();
      return at;
    }
    previous = entry;
    at += entry->d_reclen;
  }
  return got;
}
