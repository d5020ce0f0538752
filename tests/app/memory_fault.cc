// Replaces the C library's getdents64, in the preloaded fault library and in the in-process
// failure tests, to make memory run out in the middle of a walk, or to hold a walk for as long as
// a test needs (see memory_fault.h). GLib's own g_malloc aborts instead of throwing, so no real
// allocation failure could show how a failure escaping the walk is handled. The walk reads every
// folder it lists through getdents64, from C++, whatever the lines show, so the exception thrown
// here unwinds through the walk only, or, thrown on one of the walk's reading threads, is carried
// to the walk, which raises it where it reaches that folder. Every call without the fault goes to
// the C library unchanged. Calls come from several threads at once: nothing here is shared but
// the environment, which is only read, and each call's own folder.
#include "tests/app/memory_fault.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "tests/support/interposed_calls.h"

namespace {

bool FaultInjected(const char* which) {
  const char* fault = g_getenv("QLX_INJECT_FAULT");
  return fault != nullptr && std::strcmp(fault, which) == 0;
}

// Holds the walk while the gate file exists, after saying through "<gate>.held" that it is held.
void Hold() {
  const char* gate = g_getenv("QLX_HOLD_GATE");
  if (gate == nullptr) return;
  gchar* held = g_strconcat(gate, ".held", nullptr);
  int fd = open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  g_free(held);
  for (int i = 0; i < 6000 && access(gate, F_OK) == 0; ++i) usleep(10000);
}

}  // namespace

extern "C" ssize_t getdents64(int folder, void* buffer, size_t size) {
  static const auto real = qlx::testing::RealCall<ssize_t (*)(int, void*, size_t)>("getdents64");
  const ssize_t got = real(folder, buffer, size);
  if (got <= 0) return got;
  if (FaultInjected("walk")) {
    return qlx::testing::RunOutOfMemoryAtMarker(folder, buffer, got, qlx::testing::kBadAllocMarker);
  }
  if (FaultInjected("hold") &&
      qlx::testing::FindMarkedEntry(buffer, got, qlx::testing::kHoldWalkMarker)) {
    Hold();
  }
  return got;
}
