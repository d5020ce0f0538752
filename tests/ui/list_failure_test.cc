// A failure that escapes the walk, on the real window: memory runs out part-way through a
// listing (made to happen by tests/app/memory_fault.cc, linked into this program only).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/app/memory_fault.h"
#include "tests/components/gui_test_support.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/command_test_support.h"

namespace qlx::ui::testing {
namespace {

using qlx::testing::FlushEvents;
using qlx::testing::kBadAllocMarker;
using qlx::testing::MakeFile;
using qlx::testing::TempDir;

class ListFailureTest : public CommandTest {
 protected:
  void TearDown() override {
    unsetenv("QLX_INJECT_FAULT");
    CommandTest::TearDown();
  }

  // Presses List with the real pointer, as a user does: the failure unwinds out of a button
  // that is held down.
  std::vector<ShownBox> ClickList() {
    BoxRecorder recorder(GTK_WINDOW(form->Handle()), form->qlxMemo1.View());
    GtkWidget* button = form->qlxList.Handle();
    PointTo(button);
    GtkAllocation a;
    gtk_widget_get_allocation(button, &a);
    GdkWindow* window = gtk_button_get_event_window(GTK_BUTTON(button));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      EXPECT_TRUE(
          gdk_test_simulate_button(window, a.width / 2, a.height / 2, 1, GdkModifierType(0), type));
      FlushEvents();
    }
    return recorder.shown();
  }
};

TEST_F(ListFailureTest, KeepsTheLinesSoFarShowsTheErrorAndTheNextListStartsAfresh) {
  TempDir tmp;
  for (int i = 0; i < 40; ++i) MakeFile(tmp / ("file-" + std::to_string(i) + ".txt"), "x");
  MakeFile(tmp / kBadAllocMarker, "the walk fails at this entry");
  const std::string full = ExpectedListing(tmp.path(), {listing::ShowMode::kFiles, false, {}});
  // The lines the walk gave before it reached the entry that fails.
  const std::string before = full.substr(0, full.find(kBadAllocMarker));
  ASSERT_NE(full, before);

  SetFolder(tmp.path());
  form->qlxMemo1.Append("an earlier listing");
  setenv("QLX_INJECT_FAULT", "walk", 1);
  std::vector<ShownBox> shown = ClickList();
  ASSERT_EQ(1u, shown.size()) << "only the error dialog, no completion message";
  const ShownBox& error = shown[0];
  EXPECT_EQ("Quellix", error.title);
  EXPECT_EQ(
      "std::bad_alloc.\n\nPress OK to ignore and risk data corruption.\nPress Cancel to kill the "
      "program.",
      error.text);
  EXPECT_EQ(GTK_MESSAGE_ERROR, error.type);
  EXPECT_EQ((std::multiset<int>{GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}),
            std::multiset<int>(error.responses.begin(), error.responses.end()));
  EXPECT_EQ(GTK_RESPONSE_OK, error.default_response);
  EXPECT_EQ(before, error.memo_buffer) << "the lines made so far are in the memo, shown behind "
                                          "the dialog";

  // OK: the program goes on.
  EXPECT_FALSE(app.Terminated());
  EXPECT_EQ(before, form->qlxMemo1.Text());
  EXPECT_NE(GTK_STATE_ACTIVE, gtk_widget_get_state(form->qlxList.Handle()))
      << "List is not left drawn pressed";
  EXPECT_EQ(nullptr, gtk_grab_get_current()) << "the window takes input again";
  EXPECT_EQ("List the contents of the selected folder", form->qlxStatusBar.SimpleText());

  // With the fault gone, the next List starts afresh.
  unsetenv("QLX_INJECT_FAULT");
  shown = ClickList();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("Listing Complete", shown[0].title);
  EXPECT_EQ(full, form->qlxMemo1.Text());
}

}  // namespace
}  // namespace qlx::ui::testing
