#include "tests/components/gui_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

#include "glib_support/glib_ptr.h"
#include "glib_support/signals.h"

namespace qlx::testing {

int GuiTestMain(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Child processes re-run the test program from the start, so that each has its own X
  // connection instead of sharing the parent's.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Listing the tests (as the build does to register them) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr,
                 "GUI tests need an X server: no display could be opened (DISPLAY=%s). "
                 "Run them under scripts/with-xvfb.\n",
                 g_getenv("DISPLAY") != nullptr ? g_getenv("DISPLAY") : "");
    return 1;
  }
  return RUN_ALL_TESTS();
}

void FlushEvents() {
  // Answers from the X server arrive a little after the requests: go round until several
  // rounds in a row found nothing to do.
  int quiet_rounds = 0;
  while (quiet_rounds < 5) {
    gdk_display_sync(gdk_display_get_default());
    bool busy = false;
    while (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
      busy = true;
    }
    if (busy) {
      quiet_rounds = 0;
    } else {
      ++quiet_rounds;
      g_usleep(2000);
    }
  }
}

bool WaitUntil(const std::function<bool()>& condition) {
  for (int round = 0; round < 1000; ++round) {
    if (condition()) return true;
    FlushEvents();
    g_usleep(10000);
  }
  return condition();
}

GtkWindow* FindToplevel(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* cell = windows; cell != nullptr; cell = cell->next) {
    GtkWindow* window = GTK_WINDOW(cell->data);
    const char* window_title = gtk_window_get_title(window);
    if (window_title != nullptr && title == window_title &&
        gtk_widget_get_visible(GTK_WIDGET(window))) {
      found = window;
    }
  }
  g_list_free(windows);
  return found;
}

DialogAnswer::DialogAnswer(std::string title, std::function<void(GtkDialog*)> answer)
    : title_(std::move(title)), answer_(std::move(answer)) {
  poll_.Start(kPollDelay, [this] { return Poll(); });
}

std::chrono::milliseconds DialogAnswer::Poll() {
  GtkWindow* window = FindToplevel(title_);
  if (window == nullptr || !GTK_IS_DIALOG(window) || !gtk_widget_get_mapped(GTK_WIDGET(window))) {
    return kPollDelay;
  }
  answered_ = true;
  // Held while it is answered: the answer may end the dialog's life.
  glib_support::GObjectPtr<GtkDialog> held(GTK_DIALOG(g_object_ref(window)));
  GtkDialog* dialog = held.get();
  bool responded = false;
  glib_support::SignalConnection response(dialog, "response", [&](std::span<const GValue>) {
    responded = true;
    return false;
  });
  // A failed ASSERT inside the answer returns from it before it responds, and an exception
  // must not cross GTK's C frames: either way the dialog is answered here, so the test fails
  // at once instead of waiting in the dialog's loop until its time-out.
  try {
    answer_(dialog);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "answering \"" << title_ << "\" threw: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "answering \"" << title_ << "\" threw";
  }
  // Keys and window-manager requests sent by the answer arrive through the X server.
  if (!responded) FlushEvents();
  response.Disconnect();
  if (!responded) {
    if (!::testing::Test::HasFailure()) {
      ADD_FAILURE() << "the answer to \"" << title_ << "\" left the dialog open";
    }
    gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT);
  }
  return glib_support::TimeoutSource::kStop;
}

void PressKey(GtkWidget* widget, guint keyval, GdkModifierType modifiers) {
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
  ASSERT_NE(nullptr, window);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    ASSERT_TRUE(gdk_test_simulate_key(window, -1, -1, keyval, modifiers, type))
        << "key " << gdk_keyval_name(keyval) << " was not delivered";
  }
  FlushEvents();
}

void TypeText(GtkWidget* widget, const std::string& text) {
  for (char c : text) {
    guint keyval = gdk_unicode_to_keyval(static_cast<unsigned char>(c));
    GdkModifierType modifiers = GdkModifierType(0);
    if (g_ascii_isupper(c)) modifiers = GDK_SHIFT_MASK;
    PressKey(widget, keyval, modifiers);
  }
}

std::string MessageText(GtkDialog* dialog) {
  gchar* text = nullptr;
  g_object_get(dialog, "text", &text, nullptr);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

std::vector<GtkWidget*> ActionButtons(GtkDialog* dialog) {
  std::vector<GtkWidget*> buttons;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(dialog)));
  for (GList* cell = children; cell != nullptr; cell = cell->next) {
    if (GTK_IS_BUTTON(cell->data)) buttons.push_back(GTK_WIDGET(cell->data));
  }
  g_list_free(children);
  return buttons;
}

int ResponseOf(GtkDialog* dialog, GtkWidget* button) {
  return gtk_dialog_get_response_for_widget(dialog, button);
}

Box AllocationOf(GtkWidget* widget) {
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  return {a.x, a.y, a.width, a.height};
}

std::string ToString(const Box& box) {
  return std::to_string(box.x) + "," + std::to_string(box.y) + " " + std::to_string(box.width) +
         "x" + std::to_string(box.height);
}

}  // namespace qlx::testing
