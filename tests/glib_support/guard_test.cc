// The guard around callbacks from C: a failure never leaves it, and it reaches the handler
// installed at the time, or standard error while none is.
#include "glib_support/guard.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace qlx::glib_support {
namespace {

std::string last_message;

void Remember(std::exception_ptr failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    last_message = e.what();
  } catch (...) {
    last_message = "(not an exception)";
  }
}

TEST(Guard, AFailureGoesToTheInstalledHandlerOrToStandardError) {
  g_set_prgname("guard_test");
  struct Case {
    const char* name;
    FailureHandler handler;
    bool an_exception;    // a std::exception is thrown, or an int
    std::string handled;  // what the handler saw
    std::string written;  // what went to standard error
  };
  const Case cases[] = {
      {"installed", Remember, true, "the disk is full", ""},
      {"none installed", nullptr, true, "", "guard_test: the disk is full\n"},
      {"installed, not an exception", Remember, false, "(not an exception)", ""},
      {"none installed, not an exception", nullptr, false, "", "unhandled failure\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    last_message.clear();
    SetFailureHandler(c.handler);
    bool after_throw = false;
    testing::internal::CaptureStderr();
    RunGuarded([&] {
      if (!c.an_exception) throw 42;
      throw std::runtime_error("the disk is full");
      after_throw = true;
    });
    EXPECT_EQ(c.written, testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.handled, last_message);
    EXPECT_FALSE(after_throw);
  }
  SetFailureHandler(nullptr);
}

TEST(Guard, AnActionThatSucceedsRunsOnceAndReachesNoHandler) {
  SetFailureHandler(Remember);
  last_message.clear();
  int runs = 0;
  RunGuarded([&] { ++runs; });
  EXPECT_EQ(1, runs);
  EXPECT_EQ("", last_message);
  SetFailureHandler(nullptr);
}

}  // namespace
}  // namespace qlx::glib_support
