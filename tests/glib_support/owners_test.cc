// The owners of a signal connection and of a timeout: each ends what it owns when it ends, and
// never ends it twice (GLib reports that as a critical error, which fails these tests).
#include <gio/gio.h>
#include <glib-object.h>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "glib_support/glib_ptr.h"
#include "glib_support/guard.h"
#include "glib_support/signals.h"
#include "glib_support/timeout_source.h"

namespace qlx::glib_support {
namespace {

using std::chrono::milliseconds;

std::vector<std::string> logged;

void Record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
  logged.push_back(std::string(domain != nullptr ? domain : "") + ": " + message);
}

// Every message GLib logs (a critical about a handler or source id that names nothing) is kept,
// and a test that leaves one behind fails.
class OwnersTest : public testing::Test {
 protected:
  void SetUp() override {
    logged.clear();
    previous_ = g_log_set_default_handler(Record, nullptr);
  }
  void TearDown() override {
    g_log_set_default_handler(previous_, nullptr);
    EXPECT_EQ(std::vector<std::string>{}, logged);
  }

  // Runs the default main loop for `span`, then returns.
  static void RunFor(milliseconds span) {
    MainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
    g_timeout_add(guint(span.count()), QuitLoop, loop.get());
    g_main_loop_run(loop.get());
  }

  // A GObject with a signal that can be emitted again and again.
  static GObjectPtr<GSimpleAction> Action() {
    return GObjectPtr<GSimpleAction>(g_simple_action_new("act", nullptr));
  }
  static void Emit(GSimpleAction* action) { g_action_activate(G_ACTION(action), nullptr); }

  // A handler that counts its calls in `calls`.
  static SignalHandler Counting(int& calls) {
    return [&calls](std::span<const GValue>) {
      ++calls;
      return false;
    };
  }

 private:
  static gboolean QuitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return FALSE;
  }

  GLogFunc previous_ = nullptr;
};

TEST_F(OwnersTest, AConnectionEndsWithItsOwner) {
  GObjectPtr<GSimpleAction> action = Action();
  int calls = 0;
  {
    SignalConnection connection(action.get(), "activate", Counting(calls));
    EXPECT_TRUE(connection.Connected());
    Emit(action.get());
    EXPECT_EQ(1, calls);
  }
  Emit(action.get());
  EXPECT_EQ(1, calls) << "the handler ran after its connection ended";
}

TEST_F(OwnersTest, AConnectionDisconnectedByHandEndsOnce) {
  GObjectPtr<GSimpleAction> action = Action();
  int calls = 0;
  {
    SignalConnection connection(action.get(), "activate", Counting(calls));
    connection.Disconnect();
    EXPECT_FALSE(connection.Connected());
    Emit(action.get());
    connection.Disconnect();
  }
  EXPECT_EQ(0, calls);
}

TEST_F(OwnersTest, AMovedConnectionEndsWithItsNewOwnerOnly) {
  GObjectPtr<GSimpleAction> action = Action();
  int first_calls = 0;
  int second_calls = 0;
  std::optional<SignalConnection> kept;
  {
    SignalConnection first(action.get(), "activate", Counting(first_calls));
    kept.emplace(std::move(first));
    EXPECT_FALSE(first.Connected());
  }
  Emit(action.get());
  EXPECT_EQ(1, first_calls) << "the moved-from owner disconnected what it handed on";

  // Taking another connection over ends the one held before.
  SignalConnection second(action.get(), "activate", Counting(second_calls));
  *kept = std::move(second);
  Emit(action.get());
  EXPECT_EQ(1, first_calls) << "the connection replaced by a move still runs";
  EXPECT_EQ(1, second_calls);
  kept.reset();
  Emit(action.get());
  EXPECT_EQ(1, second_calls);
}

TEST_F(OwnersTest, ATimeoutStoppedBeforeItsTimeNeverTicks) {
  struct Case {
    const char* name;
    bool by_hand;  // Stop, or the owner's end
  };
  for (const Case& c : {Case{"owner ends", false}, Case{"stopped", true}}) {
    SCOPED_TRACE(c.name);
    int ticks = 0;
    {
      TimeoutSource timeout;
      timeout.Start(milliseconds(5), [&] {
        ++ticks;
        return milliseconds(5);
      });
      EXPECT_TRUE(timeout.Active());
      if (c.by_hand) {
        timeout.Stop();
        EXPECT_FALSE(timeout.Active());
      }
    }
    RunFor(milliseconds(40));
    EXPECT_EQ(0, ticks);
  }
}

TEST_F(OwnersTest, ATimeoutThatEndsItselfIsNotRemovedAgain) {
  struct Case {
    const char* name;
    bool stops_itself;  // the tick calls Stop, or returns kStop
    bool throws;        // the tick fails instead
  };
  const Case cases[] = {
      {"returns kStop", false, false},
      {"stops its own timeout", true, false},
      {"fails", false, true},
  };
  SetFailureHandler([](std::exception_ptr) noexcept {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ticks = 0;
    {
      TimeoutSource timeout;
      timeout.Start(milliseconds(1), [&] {
        ++ticks;
        if (c.throws) throw std::runtime_error("the tick failed");
        if (c.stops_itself) {
          timeout.Stop();
          // What it returns no longer counts, a new delay included.
          return milliseconds(2);
        }
        return ticks < 3 ? milliseconds(1) : TimeoutSource::kStop;
      });
      RunFor(milliseconds(60));
      EXPECT_FALSE(timeout.Active());
      timeout.Stop();
    }
    EXPECT_EQ(c.throws || c.stops_itself ? 1 : 3, ticks);
  }
  SetFailureHandler(nullptr);
}

TEST_F(OwnersTest, ATickSetsTheDelayToTheNext) {
  const std::vector<milliseconds> delays = {milliseconds(2), milliseconds(2), milliseconds(7),
                                            milliseconds(1), TimeoutSource::kStop};
  std::vector<gint64> at;
  TimeoutSource timeout;
  const gint64 start = g_get_monotonic_time();
  timeout.Start(milliseconds(3), [&] {
    at.push_back(g_get_monotonic_time() - start);
    return delays[at.size() - 1];
  });
  RunFor(milliseconds(100));
  ASSERT_EQ(delays.size(), at.size());
  // Each tick comes no sooner than the delay the one before asked for.
  EXPECT_GE(at[0], 3000);
  for (std::size_t i = 1; i < at.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(at[i] - at[i - 1], delays[i - 1].count() * 1000 - 1000);
  }
  EXPECT_FALSE(timeout.Active());
}

TEST_F(OwnersTest, StartingAgainReplacesTheRunningTimeout) {
  int old_ticks = 0;
  int new_ticks = 0;
  TimeoutSource timeout;
  timeout.Start(milliseconds(5), [&] {
    ++old_ticks;
    return milliseconds(5);
  });
  timeout.Start(milliseconds(5), [&] {
    ++new_ticks;
    return TimeoutSource::kStop;
  });
  RunFor(milliseconds(40));
  EXPECT_EQ(0, old_ticks);
  EXPECT_EQ(1, new_ticks);
}

TEST_F(OwnersTest, AWholeSecondTimeoutEndsWithItsOwner) {
  int ticks = 0;
  {
    TimeoutSource timeout;
    timeout.StartSeconds(std::chrono::seconds(1), [&] {
      ++ticks;
      return TimeoutSource::kStop;
    });
    EXPECT_TRUE(timeout.Active());
  }
  // GLib's whole seconds may come late by up to a second.
  RunFor(milliseconds(2100));
  EXPECT_EQ(0, ticks);
}

}  // namespace
}  // namespace qlx::glib_support
