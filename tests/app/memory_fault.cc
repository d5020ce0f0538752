// Replaces the C library's fstatat and stat, in the preloaded fault library and in the in-process
// failure tests, to make memory run out in the middle of a walk, or to hold a walk for as long as
// a test needs (see memory_fault.h). GLib's own
// g_malloc aborts instead of throwing, so no real allocation failure could show how a failure
// escaping the walk is handled. The walk asks the status of every entry it meets, from C++, so
// the exception thrown here unwinds through the walk only. Every call without the fault goes to
// the C library unchanged.
#include "tests/app/memory_fault.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace {

bool WalkFaultInjected() {
  const char* fault = g_getenv("QLX_INJECT_FAULT");
  return fault != nullptr && std::strcmp(fault, "walk") == 0;
}

bool StartsWithMarker(const char* name) {
  return name != nullptr && std::strncmp(name, qlx::testing::kBadAllocMarker,
                                         sizeof qlx::testing::kBadAllocMarker - 1) == 0;
}

bool HoldInjected() {
  const char* fault = g_getenv("QLX_INJECT_FAULT");
  return fault != nullptr && std::strcmp(fault, "hold") == 0;
}

// Holds the walk at an entry named with the hold marker while the gate file exists.
void HoldAt(const char* name) {
  const char* gate = g_getenv("QLX_HOLD_GATE");
  if (name == nullptr || gate == nullptr ||
      std::strncmp(name, qlx::testing::kHoldWalkMarker, sizeof qlx::testing::kHoldWalkMarker - 1) !=
          0) {
    return;
  }
  gchar* held = g_strconcat(gate, ".held", nullptr);
  int fd = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  g_free(held);
  for (int i = 0; i < 6000 && access(gate, F_OK) == 0; ++i) usleep(10000);
}

const char* BaseName(const char* path) {
  const char* slash = path != nullptr ? std::strrchr(path, '/') : nullptr;
  return slash != nullptr ? slash + 1 : path;
}

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fstatat(int folder, const char* name, struct stat* status, int flags) {
  if (WalkFaultInjected() && StartsWithMarker(BaseName(name))) throw std::bad_alloc();
  if (HoldInjected()) HoldAt(BaseName(name));
  static const auto real = Real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return real(folder, name, status, flags);
}

extern "C" int stat(const char* path, struct stat* status) {
  if (WalkFaultInjected() && StartsWithMarker(BaseName(path))) throw std::bad_alloc();
  if (HoldInjected()) HoldAt(BaseName(path));
  static const auto real = Real<int (*)(const char*, struct stat*)>("stat");
  return real(path, status);
}
