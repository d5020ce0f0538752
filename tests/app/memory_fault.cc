// Replaces GLib's g_utf8_validate, in the preloaded fault library and in the in-process failure
// tests, to make memory run out in the middle of a walk (see memory_fault.h). GLib's own
// g_malloc aborts instead of throwing, so no real allocation failure could show how a failure
// escaping the walk is handled. Every call without the fault goes to GLib unchanged.
#include <dlfcn.h>
#include <glib.h>

#include <cstring>
#include <new>

#include "tests/app/memory_fault.h"

namespace {

bool WalkFaultInjected() {
  const char* fault = g_getenv("QLX_INJECT_FAULT");
  return fault != nullptr && std::strcmp(fault, "walk") == 0;
}

bool StartsWithMarker(const gchar* text, gssize length) {
  const std::size_t marker_length = sizeof qlx::testing::kBadAllocMarker - 1;
  if (text == nullptr) return false;
  if (length >= 0 && static_cast<std::size_t>(length) < marker_length) return false;
  return std::strncmp(text, qlx::testing::kBadAllocMarker, marker_length) == 0;
}

}  // namespace

extern "C" gboolean g_utf8_validate(const gchar* str, gssize max_len, const gchar** end) {
  if (WalkFaultInjected() && StartsWithMarker(str, max_len)) throw std::bad_alloc();
  using Real = gboolean (*)(const gchar*, gssize, const gchar**);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "g_utf8_validate"));
  return real(str, max_len, end);
}
