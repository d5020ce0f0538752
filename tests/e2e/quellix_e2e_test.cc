// The real program under a real X server, used through real input events: the listing that a
// user copies must be exactly what the command-line companion prints for the same settings.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "glib_support/glib_ptr.h"
#include "tests/app/memory_fault.h"
#include "tests/e2e/desktop_session.h"
#include "tests/e2e/window_points.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_tree.h"
#include "tests/support/zone_control.h"

namespace qlx::testing {
namespace {

const char* const kShowOptions[] = {"--show=files", "--show=folders", "--show=all"};

std::string Repaired(const std::string& text) {
  glib_support::GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

// A tree that holds what a listing must get right: links (also back to an ancestor), hidden
// entries, special files, odd names, a folder that only root may read.
void MakeHostileTree(const std::string& root) {
  MakeTree(root, {"notes.txt=hello", "archive/", "archive/old.txt=x", "photos/",
                  "photos/cat.jpg=meow", "photos/2013/", "photos/2013/a.jpg", ".hidden/",
                  ".hidden/secret.txt", ".profile", "..notes=dots", "archive/up->..",
                  "to-notes->notes.txt", "dangling->nowhere", "to-photos->photos"});
  MakeFile(root + "/tab\there.txt", "t");
  MakeFile(root + "/line\nfeed.txt", "l");
  MakeFile(root + "/back\\slash", "b");
  MakeFile(root + "/latin-\xe9t\xe9.txt", "not utf-8");
  MakeFolder(root + "/bad-\xff-folder");
  MakeFile(root + "/bad-\xff-folder/under.txt", "u");
  MakeFolder(root + "/caf\xc3\xa9");
  MakeFile(root + "/caf\xc3\xa9/menu.txt", "m");
  MakeFifo(root + "/pipe");
  MakeSocket(root + "/sock");
  MakeFolder(root + "/locked");
  MakeFile(root + "/locked/inside.txt", "i");
  // Closed to the user the unprivileged cases run as.
  ChangeMode(root + "/locked", ModeForUnprivileged(0));
  SetModificationTime(root + "/notes.txt", 1390381541);
}

// quellix-list's listing with the same settings; `status` is the exit status it must give (1
// when a folder could not be read).
std::string CompanionListing(const std::string& folder, int show, bool recursive,
                             const bool (&options)[3], bool unprivileged, int status = 0) {
  std::vector<std::string> argv;
  if (unprivileged && geteuid() == 0) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  argv.push_back(QLX_QUELLIX_LIST_BINARY);
  argv.push_back(show >= 0 ? kShowOptions[show] : "--show=none");
  if (recursive) argv.push_back("--recursive");
  if (options[0]) argv.push_back("--full-path");
  if (options[1]) argv.push_back("--size");
  if (options[2]) argv.push_back("--date");
  argv.push_back("--");
  argv.push_back(folder);
  CommandResult result = RunCommand(argv);
  EXPECT_EQ(result.status, status);
  return result.output;
}

// Replaces the directory field's text by typing, as a user does.
void TypeFolder(DesktopSession& app, const std::string& folder) {
  app.ClickAt(kFieldX, kFieldY);
  app.Keys({"ctrl+a", "BackSpace"});
  if (!folder.empty()) app.Type(folder);
}

// Picks an item of the Show box from its drop-down list.
void ChooseShow(DesktopSession& app, int index) {
  std::vector<std::string> keys{"Home"};
  for (int i = 0; i < index; ++i) keys.push_back("Down");
  keys.push_back("Return");
  app.ChooseFromDropDown(kShowArrowX, kShowArrowY, keys);
}

// Ticks the options by keyboard: the check group's boxes follow Quit in the tab order.
void TickOptions(DesktopSession& app, const bool (&options)[3]) {
  app.ClickAt(kFieldX, kFieldY);
  std::vector<std::string> keys{"Tab", "Tab", "Tab", "Tab", "Tab"};
  for (bool ticked : options) {
    if (ticked) keys.push_back("space");
    keys.push_back("Tab");
  }
  app.Keys(keys);
}

std::string ListAndCopy(DesktopSession& app) {
  app.ClickAt(kListX, kListY);
  app.DismissDialog("Listing Complete");
  app.ClickAt(kCopyX, kCopyY);
  app.DismissDialog("Copy Complete");
  return ReadClipboard();
}

struct ListingCase {
  const char* name;
  int show;  // -1: the user typed into the Show box
  bool recursive;
  bool options[3];
};

// Keeps the test log readable: without it GoogleTest prints the case as raw bytes.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class ListingEndToEnd : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingEndToEnd, CopiedListingMatchesCompanion) {
  const ListingCase& c = GetParam();
  TempDir tree;
  MakeHostileTree(tree.path());
  // A sentinel tells an empty copy (which must leave the clipboard alone) from a lost one.
  SetClipboard("sentinel");

  DesktopSession app(QLX_QUELLIX_BINARY);
  TypeFolder(app, tree.path());
  if (c.show >= 0) {
    if (c.show != 0) ChooseShow(app, c.show);
  } else {
    app.ClickAt(kShowEntryX, kShowEntryY);
    app.Keys({"ctrl+a", "BackSpace"});
    app.Type("Files");
  }
  TickOptions(app, c.options);
  if (c.recursive) app.ClickAt(kScanX, kScanY);

  std::string copied = ListAndCopy(app);
  // Run by a normal user, a recursive walk meets the folder closed to that user.
  const int status = c.recursive && geteuid() != 0 ? 1 : 0;
  std::string expected =
      Repaired(CompanionListing(tree.path(), c.show, c.recursive, c.options, false, status));
  if (expected.empty()) expected = "sentinel";
  EXPECT_EQ(copied, expected);

  app.ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(app.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ListingEndToEnd,
    ::testing::Values(ListingCase{"FilesTopOnly", 0, false, {false, false, false}},
                      ListingCase{"FoldersRecursive", 1, true, {false, false, false}},
                      ListingCase{"AllRecursiveAllOptions", 2, true, {true, true, true}},
                      ListingCase{"FilesRecursiveSizeAndDate", 0, true, {false, true, true}},
                      ListingCase{"AllTopFullPath", 2, false, {true, false, false}},
                      ListingCase{"FoldersTopFullPathAndDate", 1, false, {true, false, true}},
                      ListingCase{"FilesTopEveryOption", 0, false, {true, true, true}},
                      ListingCase{"TypedShowListsNothing", -1, true, {true, true, true}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return info.param.name; });

TEST(ListingEndToEndUnprivileged, UnreadableFolderIsPassedOverSilently) {
  TempDir tree;
  MakeHostileTree(tree.path());
  const bool all_options[3] = {true, true, true};
  // The companion names the locked folder on stderr and ends with status 1; the window, whose
  // lines it must match, stays silent.
  std::string expected = Repaired(
      CompanionListing(tree.path(), 2, true, all_options, /*unprivileged=*/true, /*status=*/1));
  ASSERT_NE(expected.find("locked/"), std::string::npos);
  ASSERT_EQ(expected.find("inside.txt"), std::string::npos) << "the child kept root's rights";

  DesktopSession app(QLX_QUELLIX_BINARY, /*unprivileged=*/true);
  TypeFolder(app, tree.path());
  ChooseShow(app, 2);
  TickOptions(app, all_options);
  app.ClickAt(kScanX, kScanY);
  EXPECT_EQ(ListAndCopy(app), expected);
  app.ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(app.WaitForExit(), 0);
}

TEST(CommandsEndToEnd, RefusalsLeaveTheListingAlone) {
  TempDir tree;
  MakeTree(tree.path(), {"one.txt", "two.txt"});
  SetClipboard("sentinel");
  DesktopSession app(QLX_QUELLIX_BINARY);
  TypeFolder(app, tree.path());
  app.ClickAt(kListX, kListY);
  app.DismissDialog("Listing Complete");

  TypeFolder(app, "");
  app.ClickAt(kListX, kListY);
  app.DismissDialog("Choose A Folder", "Escape");
  TypeFolder(app, tree / "one.txt");
  app.ClickAt(kListX, kListY);
  app.DismissDialog("Unknown Folder");

  app.ClickAt(kCopyX, kCopyY);
  app.DismissDialog("Copy Complete");
  EXPECT_EQ(ReadClipboard(), CompanionListing(tree.path(), 0, false, {false, false, false}, false));
  app.ClickAt(kAboutX, kAboutY);
  app.DismissDialog("About Quellix 2");
  app.ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(app.WaitForExit(), 0);
}

TEST(CommandsEndToEnd, FailureEscapingTheWalkKeepsTheLinesSoFarAndTheProgramGoesOn) {
  TempDir tree;
  for (int i = 0; i < 30; ++i) MakeFile(tree / ("file-" + std::to_string(i) + ".txt"), "x");
  MakeFile(tree / kBadAllocMarker, "memory runs out when the walk reaches this entry");
  const bool no_options[3] = {false, false, false};
  const std::string full = CompanionListing(tree.path(), 0, false, no_options, false);
  const std::string before = full.substr(0, full.find(kBadAllocMarker));
  ASSERT_NE(full, before);
  SetClipboard("sentinel");

  DesktopSession app(QLX_QUELLIX_BINARY, false,
                     {"LD_PRELOAD=" QLX_FAULT_PRELOAD, "QLX_INJECT_FAULT=walk",
                      "ASAN_OPTIONS=verify_asan_link_order=0"});
  TypeFolder(app, tree.path());
  app.ClickAt(kListX, kListY);
  ASSERT_NE(0u, app.WaitForWindow("Quellix", 30)) << "the error dialog";
  EXPECT_FALSE(app.HasWindow("Listing Complete"));
  app.DismissDialog("Quellix");  // Return: OK, go on
  EXPECT_TRUE(app.Running());
  EXPECT_FALSE(app.HasWindow("Listing Complete"));

  app.ClickAt(kCopyX, kCopyY);
  app.DismissDialog("Copy Complete");
  EXPECT_EQ(before.empty() ? std::string("sentinel") : before, ReadClipboard())
      << "the memo kept the lines listed before the failure";

  ASSERT_EQ(0, unlink((tree / kBadAllocMarker).c_str()));
  EXPECT_EQ(ListAndCopy(app), CompanionListing(tree.path(), 0, false, no_options, false))
      << "the next List starts afresh";
  app.ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(app.WaitForExit(), 0);
}

TEST(ListingEndToEndZone, DatesShowTheZoneReadAtStartUp) {
  TempDir tree;
  MakeFile(tree / "march.txt", "m");
  SetModificationTime(tree / "march.txt", 1614897000);  // 2021-03-04 22:30:00 UTC
  MakeFile(tree / "new-year.txt", "n");
  SetModificationTime(tree / "new-year.txt", 1577822400);  // 2019-12-31 20:00:00 UTC
  // A zone 5:45 east of UTC: both dates move to the next day. Throws, failing the test, where
  // the system's zone lies outside any zone folder.
  ControlledZone zone(FixedOffsetZone(5 * 3600 + 45 * 60));

  DesktopSession app(QLX_QUELLIX_BINARY, false, zone.Environment());
  TypeFolder(app, tree.path());
  TickOptions(app, {false, false, true});
  const std::vector<std::string> expected = {"march.txt\t2021-03-05 04:15",
                                             "new-year.txt\t2020-01-01 01:45"};
  EXPECT_EQ(expected, SortedLines(ListAndCopy(app)));
  app.ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(app.WaitForExit(), 0);
}

// The memo's context menu leaves nothing behind when the program ends: with GLib's warnings and
// criticals made fatal, a run that opens the menu once, closes it and quits ends with status 0.
TEST(CommandsEndToEnd, TheMemoContextMenuLeavesNoFaultAtExit) {
  TempDir tree;
  MakeTree(tree.path(), {"one.txt", "two.txt"});
  struct Case {
    const char* name;
    std::function<void(DesktopSession&)> open;
  };
  const Case cases[] = {
      {"right button", [](DesktopSession& app) { app.ClickAt(kMemoX, kMemoY, 3); }},
      {"Shift+F10",
       [](DesktopSession& app) {
         app.ClickAt(kMemoX, kMemoY);
         app.Keys({"shift+F10"});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DesktopSession app(QLX_QUELLIX_BINARY, false, {"G_DEBUG=fatal-warnings"});
    TypeFolder(app, tree.path());
    app.ClickAt(kListX, kListY);
    app.DismissDialog("Listing Complete");
    app.AnswerPopup([&] { c.open(app); }, {"Escape"});
    app.ClickAt(kQuitX, kQuitY);
    EXPECT_EQ(0, app.WaitForExit()) << "a GLib warning or critical ended the program";
  }
}

TEST(CommandsEndToEnd, CloseButtonEndsWithStatusZero) {
  DesktopSession app(QLX_QUELLIX_BINARY);
  app.CloseWindow();
  EXPECT_EQ(app.WaitForExit(), 0);
}

}  // namespace
}  // namespace qlx::testing
