/*
 * Holds one process-wide failure handler in an atomic pointer and passes each failure to it, or to
 * standard error while none is set.
 */
#include "glib_support/guard.h"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <exception>

namespace qlx::glib_support {
namespace {

void WriteToStandardError(std::exception_ptr failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", g_get_prgname(), e.what());
  } catch (...) {
    std::fputs("unhandled failure\n", stderr);
  }
}

std::atomic<FailureHandler> installed{nullptr};

}  // namespace

void SetFailureHandler(FailureHandler handler) noexcept { installed.store(handler); }

void HandleFailure(std::exception_ptr failure) noexcept {
  // Loaded once, so a handler cleared in between is not called as null.
  if (FailureHandler handler = installed.load()) {
    handler(failure);
  } else {
    WriteToStandardError(failure);
  }
}

}  // namespace qlx::glib_support
