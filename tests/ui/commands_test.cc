// List, Copy, About and Quit on the real window: what each tells the user, what it leaves in the
// memo and on the clipboard, and that none of them writes the status bar.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/components/gui_test_support.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/command_test_support.h"
#include "ui/listing_inputs.h"
#include "ui/unit1.h"

namespace qlx::ui::testing {
namespace {

using listing::LineFields;
using listing::ListChoices;
using listing::ShowMode;
using qlx::testing::DialogAnswer;
using qlx::testing::FlushEvents;
using qlx::testing::MakeFile;
using qlx::testing::MakeFolder;
using qlx::testing::MakeFolderChain;
using qlx::testing::MakeLink;
using qlx::testing::MakeTree;
using qlx::testing::TempDir;

// The box texts are compared whole, so a changed space or line break in the program fails a test.
constexpr char kChooseText[] = "Please choose a folder first.";
constexpr char kUnknownText[] = "Unable to locate the selected directory!\n\nPlease choose again.";
constexpr char kListedText[] = "Listing of the selected folder is now complete.";
constexpr char kCopiedText[] = "All of the list details have now been copied to the clipboard.";
constexpr char kAboutText[] =
    "Quellix 2\n"
    "    A utility to list the contents of a folder.\n"
    "Please see the \"Read Me\" for more information.\n"
    "\n"
    "Version 1.1.0.0\n"
    "\n"
    "Copyright (c) 2026 the Quellix 2 developers";

// Starts a process that takes the CLIPBOARD with `text` and keeps serving it, as another
// program on the desktop does; waits until it owns the selection.
void OtherProgramCopies(const std::string& text) {
  TempDir tmp;
  // The text travels in a file because it may hold an apostrophe, as "previous owner's text" does,
  // which would end the quoting in the shell command. Only the path is quoted there.
  MakeFile(tmp / "text", text);
  // xclip stays in the background to serve the text. Its output is redirected so that it does not
  // keep the test's own output streams open after the command returns.
  std::string command = "xclip -i -selection clipboard '" + (tmp / "text") + "' >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // The command's return does not prove that the selection has changed hands, so the text itself
  // is polled for. A failed assertion leaves only this helper, not the test that called it.
  ASSERT_TRUE(qlx::testing::WaitUntil([&] {
    gchar* served = gtk_clipboard_wait_for_text(clipboard);
    bool ready = served != nullptr && text == served;
    g_free(served);
    return ready;
  }));
}

// GDK finds only windows it knows in this process: a clipboard held by another program gives null,
// just like one that nobody holds.
bool WeOwnTheClipboard() { return gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD) != nullptr; }

class CommandsTest : public CommandTest {
 protected:
  // Lists `folder` with the window's current settings; expects only the completion message.
  void ListExpectingCompletion(const std::string& folder) {
    SetFolder(folder);
    std::vector<ShownBox> shown = Press(form->qlxList);
    // Comparing the titles as a list checks their number too: a second box, or none, fails here
    // and prints what was shown instead. The assertion ends this helper only, so the caller goes
    // on to its own checks.
    ASSERT_EQ(std::vector<std::string>{"Listing Complete"}, [&] {
      std::vector<std::string> titles;
      for (const ShownBox& box : shown) titles.push_back(box.title);
      return titles;
    }());
  }
};

TEST_F(CommandsTest, EveryMessageIsThePlainBox) {
  TempDir tmp;
  MakeTree(tmp.path(), {"a.txt=a", "file.txt"});
  struct Case {
    const char* name;
    std::string folder;
    // A pointer to member names the button without needing a window; it is joined with `form` at
    // the press.
    components::TButton TqlxForm1::*button;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"List, empty field", "", &TqlxForm1::qlxList, "Choose A Folder", kChooseText},
      {"List, no such folder", tmp / "missing", &TqlxForm1::qlxList, "Unknown Folder",
       kUnknownText},
      {"List, a folder", tmp.path(), &TqlxForm1::qlxList, "Listing Complete", kListedText},
      {"Copy", tmp.path(), &TqlxForm1::qlxCopy, "Copy Complete", kCopiedText},
      {"About", tmp.path(), &TqlxForm1::qlxAbout, "About Quellix 2", kAboutText},
  };
  // The cases share one window and run in order, so Copy and About are pressed with the listing of
  // the case before them in the memo.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFolder(c.folder);
    std::vector<ShownBox> shown = Press(form->*c.button);
    ASSERT_EQ(1u, shown.size());
    const ShownBox& box = shown[0];
    EXPECT_EQ(c.title, box.title);
    EXPECT_EQ(c.text, box.text);
    EXPECT_FALSE(box.markup) << "the text is shown literally";
    EXPECT_EQ(GTK_MESSAGE_INFO, box.type);
    EXPECT_TRUE(box.modal);
    EXPECT_TRUE(box.transient_for_main);
    // Exactly one button, with the stock OK label and the OK response, and Enter presses it:
    // default_response would stay 0 if no button had the default.
    EXPECT_EQ(std::vector<std::string>{GTK_STOCK_OK}, box.buttons);
    EXPECT_EQ(std::vector<int>{GTK_RESPONSE_OK}, box.responses);
    EXPECT_EQ(GTK_RESPONSE_OK, box.default_response);
    EXPECT_EQ(nullptr, qlx::testing::FindToplevel(c.title)) << "the box is gone afterwards";
  }
}

TEST_F(CommandsTest, OkEscapeAndTheCloseBoxAllDismissWithTheSameEffect) {
  TempDir tmp;
  MakeTree(tmp.path(), {"one.txt", "two.txt", "sub/"});
  // Files only, no sub-folders and no extra fields: this test sets none of these controls, so the
  // expectation also pins the settings the window starts with.
  const std::string listing = ExpectedListing(tmp.path(), {ShowMode::kFiles, false, {}});
  struct Case {
    const char* name;
    Answer answer;
  };
  for (Case c : {Case{"OK", Answer::kOk}, Case{"Escape", Answer::kEscape},
                 Case{"close box", Answer::kCloseBox}}) {
    SCOPED_TRACE(c.name);
    // Without this the memo would still hold the listing of the pass before, and the comparison
    // below would pass even if List wrote nothing.
    form->qlxMemo1.Clear();
    SetFolder(tmp.path());
    std::vector<ShownBox> listed = Press(form->qlxList, c.answer);
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ("Listing Complete", listed[0].title);
    EXPECT_EQ(listing, form->qlxMemo1.Text());
    ASSERT_EQ(1u, Press(form->qlxAbout, c.answer).size());
    ASSERT_EQ(1u, Press(form->qlxCopy, c.answer).size());
    EXPECT_EQ(listing, ClipboardText());
    // Escape and the close request must end at the box. Had either reached the main window, the
    // program could be ending or its window hidden by now.
    EXPECT_FALSE(app.Terminated());
    EXPECT_TRUE(gtk_widget_get_visible(form->Handle()));
  }
}

TEST_F(CommandsTest, RefusalsLeaveTheListingAlone) {
  TempDir tmp;
  // In these specs "name->target" makes a link, so "dangling" points at a name that does not exist
  // and "to-file" at a regular file beside it.
  MakeTree(tmp.path(),
           {"one.txt", "two.txt", "file.txt", "dangling->nowhere", "to-file->file.txt"});
  ListExpectingCompletion(tmp.path());
  const std::string listing = form->qlxMemo1.Text();
  // An empty listing would make the later "memo unchanged" checks pass even if a refusal cleared
  // the memo.
  ASSERT_NE("", listing);
  struct Case {
    const char* name;
    std::string folder;
    const char* title;
    const char* text;
  };
  // Only the empty text counts as nothing chosen. A single space is already a name, and a space
  // before the absolute path makes it a relative one, so both are looked up and not found.
  const Case cases[] = {
      {"empty", "", "Choose A Folder", kChooseText},
      {"nothing there", tmp / "missing", "Unknown Folder", kUnknownText},
      {"a regular file", tmp / "file.txt", "Unknown Folder", kUnknownText},
      {"a link to a file", tmp / "to-file", "Unknown Folder", kUnknownText},
      {"a dangling link", tmp / "dangling", "Unknown Folder", kUnknownText},
      {"one space", " ", "Unknown Folder", kUnknownText},
      {"the folder with a space in front", " " + tmp.path(), "Unknown Folder", kUnknownText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFolder(c.folder);
    std::vector<ShownBox> shown = Press(form->qlxList);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(c.title, shown[0].title);
    EXPECT_EQ(c.text, shown[0].text);
    EXPECT_EQ(listing, form->qlxMemo1.Text()) << "the memo keeps what it holds";
  }
}

TEST_F(CommandsTest, AFolderTextOfSpacesIsANameLikeAnyOther) {
  TempDir tmp;
  MakeTree(tmp.path(), {"   /", "   /inside.txt", "outside.txt"});
  // The folder name is relative, so it is looked up in the temporary folder. `here` is declared
  // after `tmp` and is therefore destroyed before it.
  qlx::testing::ScopedWorkingFolder here(tmp.path());
  ListExpectingCompletion("   ");
  // Trimming the three spaces would leave an empty text and a refusal, and listing the working
  // folder would show outside.txt, so this one line rules out both.
  EXPECT_EQ("inside.txt\n", form->qlxMemo1.Text());
}

TEST_F(CommandsTest, ListShowsTheWalkersListingForTheWindowsSettings) {
  TempDir tmp;
  MakeTree(tmp.path(), {"top.txt=1234", "sub/", "sub/deep.txt=x", "sub/inner/", "sub/inner/z",
                        ".hidden", "to-sub->sub"});
  struct Case {
    const char* name;
    // Each case states its settings twice: show_item is what the window is given, `choices` is
    // what the walker is given. An item of -1 stands for no selection and pairs with kNothing,
    // where even a full scan with every field lists nothing.
    std::int32_t show_item;
    ListChoices choices;
  };
  constexpr LineFields kEveryOption{.full_path = true, .size = true, .date = true};
  const Case cases[] = {
      {"files", kShowFilesItem, {ShowMode::kFiles, false, {}}},
      {"folders", kShowFoldersItem, {ShowMode::kFolders, false, {}}},
      {"files and folders", kShowFilesAndFoldersItem, {ShowMode::kFilesAndFolders, false, {}}},
      {"files, scanned", kShowFilesItem, {ShowMode::kFiles, true, {}}},
      {"folders, scanned, full path",
       kShowFoldersItem,
       {ShowMode::kFolders, true, {.full_path = true}}},
      {"all, scanned, size",
       kShowFilesAndFoldersItem,
       {ShowMode::kFilesAndFolders, true, {.size = true}}},
      {"all, scanned, date",
       kShowFilesAndFoldersItem,
       {ShowMode::kFilesAndFolders, true, {.date = true}}},
      {"all, scanned, every option",
       kShowFilesAndFoldersItem,
       {ShowMode::kFilesAndFolders, true, kEveryOption}},
      {"files, every option", kShowFilesItem, {ShowMode::kFiles, false, kEveryOption}},
      {"nothing chosen in the Show box", -1, {ShowMode::kNothing, true, kEveryOption}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The window keeps its settings from case to case, so each control is set in every pass, also
    // when the value is off. Otherwise "files, every option" would still scan sub-folders, as the
    // case before it does.
    form->qlxComboBox1.SetItemIndex(c.show_item);
    form->qlxCheckBox1.SetChecked(c.choices.scan_sub_folders);
    form->qlxCheckGroup2.SetChecked(kShowFullPathItem, c.choices.fields.full_path);
    form->qlxCheckGroup2.SetChecked(kShowFileSizeItem, c.choices.fields.size);
    form->qlxCheckGroup2.SetChecked(kShowModificationDateItem, c.choices.fields.date);
    ListExpectingCompletion(tmp.path());
    // The folder is walked again for the expected text. Nothing changes in it between the two
    // walks, so sizes, dates and the order of entries can be compared directly.
    EXPECT_EQ(ExpectedListing(tmp.path(), c.choices), form->qlxMemo1.Text());
  }
}

TEST_F(CommandsTest, ListingTwiceGivesTheListingOnce) {
  TempDir tmp;
  MakeTree(tmp.path(), {"a.txt", "b.txt", "c/", "c/d.txt"});
  form->qlxCheckBox1.SetChecked(true);
  ListExpectingCompletion(tmp.path());
  const std::string first = form->qlxMemo1.Text();
  ListExpectingCompletion(tmp.path());
  EXPECT_EQ(first, form->qlxMemo1.Text());
  // A different folder the third time: c/ holds only d.txt, so a line left from the first two
  // listings would show at once.
  ListExpectingCompletion(tmp / "c/");
  EXPECT_EQ(ExpectedListing(tmp / "c/", {ShowMode::kFiles, true, {}}), form->qlxMemo1.Text())
      << "one trailing \"/\" is accepted, and the earlier listing is gone";
}

TEST_F(CommandsTest, AWalkThatListsNothingStillCompletes) {
  TempDir tmp;
  MakeFolder(tmp / "empty");
  MakeTree(tmp.path(), {"full/", "full/a.txt", "full/b/", "full/b/c.txt"});
  // Old text in the memo tells a listing that came out empty apart from a command that never
  // touched the memo.
  form->qlxMemo1.Append("an earlier listing");

  ListExpectingCompletion(tmp / "empty");
  EXPECT_EQ("", form->qlxMemo1.Text());

  // Typing into the Show box selects no item: the walk runs and keeps nothing.
  form->qlxMemo1.Append("an earlier listing");
  GtkWidget* entry = form->qlxComboBox1.EntryHandle();
  gtk_widget_grab_focus(entry);
  qlx::testing::TypeText(entry, "s");
  // The rest of the test depends on this state. If the typed "s" had selected an item, the walk
  // below would have a mode and could list entries.
  ASSERT_EQ(-1, form->qlxComboBox1.ItemIndex());
  form->qlxCheckBox1.SetChecked(true);
  // The folder has a file, a sub-folder and a file inside that, and scanning is on, so an empty
  // memo comes from the missing selection and not from an empty walk.
  ListExpectingCompletion(tmp / "full");
  EXPECT_EQ("", form->qlxMemo1.Text());
}

TEST_F(CommandsTest, AfterListTheCaretFollowsTheLastLineAndTheEndIsInView) {
  TempDir tmp;
  // 400 lines make the listing taller than the memo, and full paths make its lines long.
  for (int i = 0; i < 400; ++i) MakeFile(tmp / ("file-" + std::to_string(i) + ".txt"));
  form->qlxCheckGroup2.SetChecked(kShowFullPathItem, true);
  ListExpectingCompletion(tmp.path());
  FlushEvents();
  // Caret positions lie between characters, so an offset equal to the character count is the place
  // after the last one, behind the final newline.
  EXPECT_EQ(static_cast<int>(memo::memo_view::CharCount(form->qlxMemo1.View())), Caret());
  EXPECT_EQ(0, form->qlxMemo1.SelectionLength());
  GtkAdjustment* vertical = Vertical();
  // If the text fitted the view, the scroll position would be 0 whatever List did, and the next
  // check would prove nothing.
  ASSERT_GT(gtk_adjustment_get_upper(vertical), gtk_adjustment_get_page_size(vertical));
  // An adjustment's value is the top of the visible page, so its largest value is upper minus page
  // size: with an upper of 6000 and a page of 300, the end is in view at 5700.
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(vertical) - gtk_adjustment_get_page_size(vertical),
                   gtk_adjustment_get_value(vertical));
}

TEST_F(CommandsTest, CopyPutsTheWholeListingOnTheClipboardAndGoesBackToTheStart) {
  TempDir tmp;
  for (int i = 0; i < 300; ++i) MakeFile(tmp / ("entry " + std::to_string(i)), "data");
  form->qlxCheckGroup2.SetChecked(kShowFileSizeItem, true);
  ListExpectingCompletion(tmp.path());
  const std::string listing = form->qlxMemo1.Text();
  // Establishes that the memo holds the complete listing before Copy is tried, so that a later
  // mismatch points at Copy and not at List.
  ASSERT_EQ(ExpectedListing(tmp.path(), {ShowMode::kFiles, false, {.size = true}}), listing);

  struct Case {
    const char* name;
    int from, to;  // a selection the user made before pressing Copy
  };
  // The passes share one memo and clipboard. From the second on, this process already owns the
  // clipboard when Copy is pressed, so replacing its own text is covered as well.
  for (Case c : {Case{"a few lines selected", 40, 200}, Case{"caret at the end", -1, -1},
                 Case{"nothing selected, copied twice", 0, 0}}) {
    SCOPED_TRACE(c.name);
    QlxMemoView* view = form->qlxMemo1.View();
    // The end is counted in characters, the unit of selections, and not in the bytes of the
    // string.
    const std::size_t end = memo::memo_view::CharCount(view);
    // -1 stands for the end of the text. The caret goes to `from`, the anchor to `to`.
    memo::memo_view::Selection selection{c.to < 0 ? end : std::size_t(c.to),
                                         c.from < 0 ? end : std::size_t(c.from)};
    memo::memo_view::SetSelection(view, selection, false);
    form->qlxMemo1.CaretToEnd();
    // CaretToEnd gives up the selection made before it, so the case's own selection is put back.
    // With 40 and 200 the caret stands at 40 and the anchor at 200, 160 characters selected
    // backwards; with -1 the caret simply stays at the end.
    if (c.from >= 0) memo::memo_view::SetSelection(view, selection, false);
    FlushEvents();

    std::vector<ShownBox> shown = Press(form->qlxCopy);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Copy Complete", shown[0].title);
    // The full listing is expected even when only characters 40 to 200 were selected: Copy goes by
    // the memo's text, not by the user's selection.
    EXPECT_EQ(listing, ClipboardText());
    EXPECT_TRUE(WeOwnTheClipboard());
    EXPECT_EQ(listing, form->qlxMemo1.Text()) << "Copy changes no text";
    EXPECT_EQ(0, form->qlxMemo1.SelectionLength());
    EXPECT_EQ(0, Caret());
    // Gives scrolling that is still queued a chance to run before the position is read.
    FlushEvents();
    EXPECT_DOUBLE_EQ(0.0, gtk_adjustment_get_value(Vertical()));
  }
}

TEST_F(CommandsTest, CopiedTextIsOfferedForStoringAndOutlivesTheMemo) {
  TempDir tmp;
  MakeTree(tmp.path(), {"kept.txt", "also kept.txt"});
  ListExpectingCompletion(tmp.path());
  const std::string listing = form->qlxMemo1.Text();
  ASSERT_EQ(1u, Press(form->qlxCopy).size());

  GdkAtom* targets = nullptr;
  gint count = 0;
  // Asks for the formats on offer, not for the text, and fails when the clipboard has no owner.
  // The array belongs to the caller.
  ASSERT_TRUE(
      gtk_clipboard_wait_for_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &targets, &count));
  std::vector<std::string> names;
  for (gint i = 0; i < count; ++i) {
    gchar* name = gdk_atom_name(targets[i]);
    // The name is copied into the vector, because gdk_atom_name returns a new string that is freed
    // on the next line. The atoms themselves need no freeing, only the array that holds them.
    names.emplace_back(name);
    g_free(name);
  }
  g_free(targets);
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "SAVE_TARGETS"))
      << "a clipboard manager is asked to keep the text when the program ends";
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "UTF8_STRING"));

  // Quit empties the memo before the window closes; the clipboard still has the listing.
  ASSERT_TRUE(Press(form->qlxQuit).empty()) << "Quit asks nothing";
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ("", form->qlxMemo1.Text());
  // Read after the memo has been emptied, so the clipboard must hold a copy of its own and not
  // fetch the memo's text when asked.
  EXPECT_EQ(listing, ClipboardText());
}

TEST_F(CommandsTest, CopyOfAnEmptyMemoLeavesTheClipboardToItsOwner) {
  TempDir tmp;
  MakeFolder(tmp / "empty");
  struct Case {
    const char* name;
    std::string folder;  // listed before Copy; "" lists nothing
  };
  for (const Case& c :
       {Case{"before any listing", ""}, Case{"after an empty listing", tmp / "empty"}}) {
    SCOPED_TRACE(c.name);
    // Another program takes the clipboard at the start of each pass, and the case name makes its
    // text different each time, so a text left from the first pass cannot satisfy the second.
    OtherProgramCopies(std::string("previous owner's text ") + c.name);
    if (!c.folder.empty()) ListExpectingCompletion(c.folder);
    ASSERT_EQ("", form->qlxMemo1.Text());
    std::vector<ShownBox> shown = Press(form->qlxCopy);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Copy Complete", shown[0].title) << "said after every press";
    // The message appears although nothing was copied, so ownership has to be checked separately:
    // taking the clipboard with an empty text would destroy what the other program offers.
    EXPECT_FALSE(WeOwnTheClipboard());
    EXPECT_EQ(std::string("previous owner's text ") + c.name, ClipboardText());
  }
}

TEST_F(CommandsTest, AboutChangesNothing) {
  TempDir tmp;
  MakeTree(tmp.path(), {"x.txt"});
  ListExpectingCompletion(tmp.path());
  ASSERT_EQ(1u, Press(form->qlxCopy).size());
  const std::string memo = form->qlxMemo1.Text();
  // These settings are changed after the listing was made and are not applied by a new List. If
  // About ran the walk again, a folder holding only x.txt would list nothing in folder mode, and
  // the memo would differ.
  form->qlxCheckBox1.SetChecked(true);
  form->qlxCheckGroup2.SetChecked(kShowModificationDateItem, true);
  form->qlxComboBox1.SetItemIndex(kShowFoldersItem);
  // The second press shows that closing the first box left the command usable and the state still
  // unchanged.
  for (int press = 0; press < 2; ++press) {
    SCOPED_TRACE(press);
    std::vector<ShownBox> shown = Press(form->qlxAbout);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(kAboutText, shown[0].text);
    EXPECT_EQ(memo, form->qlxMemo1.Text());
    EXPECT_EQ(memo, ClipboardText());
    EXPECT_EQ(tmp.path(), form->qlxDirectoryEdit1.Directory());
    EXPECT_EQ(kShowFoldersItem, form->qlxComboBox1.ItemIndex());
    EXPECT_TRUE(form->qlxCheckBox1.Checked());
    EXPECT_TRUE(form->qlxCheckGroup2.Checked(kShowModificationDateItem));
  }
}

TEST_F(CommandsTest, NamesThatAreNotUtf8AreShownRepairedAndStillWalked) {
  TempDir tmp;
  // 0xff never occurs in UTF-8. 0xe9 opens a three-byte sequence there, and neither "/" nor "t"
  // nor "." can continue it, so each of these bytes is invalid where it stands.
  MakeFolder(tmp / "bad-\xff-folder");
  MakeFile(tmp / "bad-\xff-folder/inner.txt", "inside");
  MakeFolder(tmp / "bad-\xff-folder/caf\xe9");
  MakeFile(tmp / "bad-\xff-folder/caf\xe9/deeper.txt");
  MakeFile(tmp / "latin-\xe9t\xe9.txt", "l");
  MakeFile(tmp / "good.txt", "g");
  form->qlxComboBox1.SetItemIndex(kShowFilesAndFoldersItem);
  form->qlxCheckBox1.SetChecked(true);
  for (int item : {kShowFullPathItem, kShowFileSizeItem, kShowModificationDateItem}) {
    form->qlxCheckGroup2.SetChecked(item, true);
  }
  ListExpectingCompletion(tmp.path());

  const std::string shown = form->qlxMemo1.Text();
  // Both sides are repaired here, so this proves they agree but not what the repair looks like.
  // The fixed strings below check that on their own.
  EXPECT_EQ(ExpectedListing(tmp.path(), {ShowMode::kFilesAndFolders,
                                         true,
                                         {.full_path = true, .size = true, .date = true}}),
            shown);
  EXPECT_TRUE(g_utf8_validate(shown.data(), static_cast<gssize>(shown.size()), nullptr));
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character: one stands for each invalid
  // byte.
  const std::string folder = tmp / "bad-\xef\xbf\xbd-folder";
  // The pieces stop before the date, which changes from run to run. "inside" gives size 6, the
  // file made without content gives 0, and a folder has "-" in place of a size.
  for (const std::string& line :
       {"bad-\xef\xbf\xbd-folder/\t" + folder + "\t-\t", "inner.txt\t" + folder + "/inner.txt\t6\t",
        "deeper.txt\t" + folder + "/caf\xef\xbf\xbd/deeper.txt\t0\t",
        std::string("latin-\xef\xbf\xbdt\xef\xbf\xbd.txt\t")}) {
    SCOPED_TRACE(line);
    EXPECT_NE(std::string::npos, shown.find(line));
  }
  // Two folders and four files give six lines. The files below the badly named folders are among
  // them, so the walk opened those folders by their real bytes and not by the repaired names.
  EXPECT_EQ(6, std::count(shown.begin(), shown.end(), '\n')) << shown;

  ASSERT_EQ(1u, Press(form->qlxCopy).size());
  EXPECT_EQ(shown, ClipboardText()) << "Copy carries the text as shown";
}

TEST_F(CommandsTest, CommandsNeverTouchTheStatusBar) {
  TempDir tmp;
  MakeTree(tmp.path(), {"a.txt", "b/", "b/c.txt"});
  PointToScreen(1200, 1000);  // off the window: no crossing can change the text
  std::vector<std::string> pushed;
  // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
  // can cast. The vector comes in through the signal's data pointer instead of a capture.
  g_signal_connect(form->qlxStatusBar.Handle(), "text-pushed",
                   G_CALLBACK(+[](GtkStatusbar*, guint, gchar* text, gpointer data) {
                     static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                   }),
                   &pushed);
  struct Case {
    const char* name;
    std::string folder;
    components::TButton TqlxForm1::*button;
  };
  const Case cases[] = {
      {"List", tmp.path(), &TqlxForm1::qlxList},
      {"List refused", "", &TqlxForm1::qlxList},
      {"List of a missing folder", tmp / "missing", &TqlxForm1::qlxList},
      {"Copy", tmp.path(), &TqlxForm1::qlxCopy},
      {"About", tmp.path(), &TqlxForm1::qlxAbout},
      {"Quit", tmp.path(), &TqlxForm1::qlxQuit},
  };
  // One text is the idle one and the other a button hint, so a command that resets the bar to
  // either of them is caught in the other pass.
  for (const char* status : {"Please choose a directory to list", "About Quellix"}) {
    form->qlxStatusBar.SetSimpleText(status);
    // Cleared after SetSimpleText, so that a push made by the set-up itself is not counted against
    // the commands.
    pushed.clear();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " with \"" + status + "\" shown");
      SetFolder(c.folder);
      Press(form->*c.button);
      EXPECT_EQ(status, form->qlxStatusBar.SimpleText());
      // The text alone would miss a command that writes the bar and then restores it; the recorded
      // pushes show that too.
      EXPECT_TRUE(pushed.empty());
    }
  }
}

TEST_F(CommandsTest, HintsFollowRealPointerCrossingsInOrder) {
  std::vector<std::string> pushed;
  g_signal_connect(form->qlxStatusBar.Handle(), "text-pushed",
                   G_CALLBACK(+[](GtkStatusbar*, guint, gchar* text, gpointer data) {
                     static_cast<std::vector<std::string>*>(data)->emplace_back(text);
                   }),
                   &pushed);
  const std::string idle = "Please choose a directory to list";
  const std::string list = "List the contents of the selected folder";
  const std::string copy = "Copy the folder listing to the clipboard";
  const std::string about = "About Quellix";
  const std::string quit = "Quit Quellix";
  // Parks the pointer at a known place that gives no hint. What the move itself pushed is cleared
  // before the first step.
  PointTo(form->qlxMemo1.Handle());
  ASSERT_EQ(idle, form->qlxStatusBar.SimpleText());
  pushed.clear();
  struct Step {
    const char* name;
    GtkWidget* target;  // null: the window point x, y, or off the window when x < 0
    int x, y;
    // An empty list means the move must push nothing at all, not even the idle text again.
    std::vector<std::string> pushed;  // status texts shown on the way, in order
  };
  // Each step starts where the one before ended, so the order matters. Going straight from one
  // button to another is a leave followed by an enter, which is why those steps expect the idle
  // text first and then the new hint.
  const Step steps[] = {
      {"onto About", form->qlxAbout.Handle(), 0, 0, {about}},
      {"off to the memo", form->qlxMemo1.Handle(), 0, 0, {idle}},
      {"onto List", form->qlxList.Handle(), 0, 0, {list}},
      {"List straight onto Copy", form->qlxCopy.Handle(), 0, 0, {idle, copy}},
      {"Copy straight onto Quit", form->qlxQuit.Handle(), 0, 0, {idle, quit}},
      {"Quit straight onto About", form->qlxAbout.Handle(), 0, 0, {idle, about}},
      {"About straight onto List", form->qlxList.Handle(), 0, 0, {idle, list}},
      {"off to empty space right of Copy", nullptr, 527, 20, {idle}},
      {"onto List again", form->qlxList.Handle(), 0, 0, {list}},
      {"off to the label", form->qlxLabel1.Handle(), 0, 0, {idle}},
      {"the Show box", form->qlxComboBox1.Handle(), 0, 0, {}},
      {"Scan Sub-folders", form->qlxCheckBox1.Handle(), 0, 0, {}},
      {"an option", form->qlxCheckGroup2.ItemHandle(1), 0, 0, {}},
      {"the directory field", form->qlxDirectoryEdit1.Handle(), 0, 0, {}},
      {"the folder button", form->qlxDirectoryEdit1.ButtonHandle(), 0, 0, {}},
      {"the other label", form->qlxLabel2.Handle(), 0, 0, {}},
      {"the status bar", form->qlxStatusBar.Handle(), 0, 0, {}},
      {"the memo", form->qlxMemo1.Handle(), 0, 0, {}},
      {"onto Quit", form->qlxQuit.Handle(), 0, 0, {quit}},
      {"Quit straight off the window", nullptr, -1, -1, {idle}},
  };
  int origin_x = 0;
  int origin_y = 0;
  // Turns window points into screen points: with the window at 100, 50, the point 527, 20 lies at
  // 627, 70.
  gdk_window_get_origin(gtk_widget_get_window(form->Handle()), &origin_x, &origin_y);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    pushed.clear();
    if (step.target != nullptr) {
      PointTo(step.target);
    } else if (step.x >= 0) {
      PointToScreen(origin_x + step.x, origin_y + step.y);
    } else {
      PointToScreen(1200, 1000);
    }
    // Pushes are compared and not the final text, so a missing, doubled or misplaced update
    // between two buttons fails as well.
    EXPECT_EQ(step.pushed, pushed);
  }
}

// Folder texts as the user types them: ".." after a link is read on the text, for the folder
// listed and every full path; a text longer than one system call takes is listed like any
// other.
TEST_F(CommandsTest, FolderTextIsReadOnTheTextAlone) {
  TempDir tmp;
  // The link leads to far/in. The file system takes top/link/.. to be far, while on the text it is
  // top. Both have a sub-folder t, but far/t is empty and top/t holds t.txt, so a listing tells
  // which way the text was read.
  MakeTree(tmp.path(), {"top/", "top/here.txt", "top/link->../far/in", "far/", "far/in/",
                        "far/there.txt", "far/t/", "top/t/", "top/t/t.txt"});
  // Made one folder at a time, relative to the one before: its path is too long to name.
  int fd = -1;
  const std::string deep =
      tmp / MakeFolderChain(tmp.path(), std::string(200, 'd'), 2 * PATH_MAX, &fd);
  // Created through the descriptor of the deepest folder, since a path that exceeds PATH_MAX is
  // refused by a single system call. The descriptor is closed after that; the listing has to find
  // its own way down.
  const int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  close(file);
  close(fd);
  form->qlxCheckGroup2.SetChecked(kShowFullPathItem, true);
  form->qlxCheckBox1.SetChecked(true);
  struct Case {
    const char* name;
    std::string text;
    std::string memo;
  };
  // The "/" that joins paths binds tighter than "+", so each "\n" in a right-hand text becomes the
  // end of the joined path, and with it of the expected line.
  const Case cases[] = {
      {"the folder holding the link", tmp / "top/link/..",
       "here.txt\t" + tmp / "top/here.txt\n" + "t.txt\t" + tmp / "top/t/t.txt\n"},
      {"a folder beside the link", tmp / "top/link/../t/", "t.txt\t" + tmp / "top/t/t.txt\n"},
      {"a folder text longer than one system call takes", deep,
       "bottom.txt\t" + deep + "/bottom.txt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListExpectingCompletion(c.text);
    std::string memo = form->qlxMemo1.Text();
    // The two top lines come in the file system's order.
    if (memo.starts_with("t.txt") && c.memo.starts_with("here")) {
      // Puts the second line before the first: "t.txt…\nhere.txt…\n" becomes
      // "here.txt…\nt.txt…\n". Nothing is dropped, so a wrong or extra line still fails the
      // comparison.
      memo = memo.substr(memo.find('\n') + 1) + memo.substr(0, memo.find('\n') + 1);
    }
    EXPECT_EQ(c.memo, memo);
  }
  // The system finds far/here.txt/.. nowhere: refused as before, the memo kept.
  const std::string kept = form->qlxMemo1.Text();
  // On the text this is top/here.txt, which is a regular file, so it names no folder in that
  // reading either.
  SetFolder(tmp / "top/link/../here.txt");
  std::vector<ShownBox> shown = Press(form->qlxList);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(kUnknownText, shown[0].text);
  EXPECT_EQ(kept, form->qlxMemo1.Text());
}

TEST_F(CommandsTest, RelativeFolderWithoutAWorkingFolderCannotBeLocated) {
  TempDir tmp;
  MakeTree(tmp.path(), {"gone/", "x/", "x/a.txt"});
  qlx::testing::ScopedWorkingFolder in_gone(tmp / "gone");
  // A folder may be removed while it is a process's working folder, provided it is empty. After
  // that the system can no longer give a path for it.
  ASSERT_EQ(0, rmdir((tmp / "gone").c_str()));
  form->qlxMemo1.Append("an earlier listing");
  // "../x" names a folder that really exists beside the removed one; it is refused all the same,
  // because there is no working folder to complete the text with.
  for (const char* text : {".", "./", "../x"}) {
    SCOPED_TRACE(text);
    SetFolder(text);
    std::vector<ShownBox> shown = Press(form->qlxList);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Unknown Folder", shown[0].title);
    EXPECT_EQ(kUnknownText, shown[0].text);
    // The newline comes from Append, which ends the line it adds.
    EXPECT_EQ("an earlier listing\n", form->qlxMemo1.Text());
  }
  ListExpectingCompletion(tmp / "x");
  EXPECT_EQ("a.txt\n", form->qlxMemo1.Text()) << "an absolute text is unaffected";
}

// The folder dialog picks a folder whose name is not UTF-8: the field shows it repaired, and
// List and the folder button use the dialog's own bytes until the text is changed.
TEST_F(CommandsTest, FolderPickedByTheDialogIsListedByItsOwnBytes) {
  TempDir tmp;
  const std::string folder = tmp / "bad\xe9name";
  MakeTree(tmp.path(), {"bad\xe9name/", "bad\xe9name/inside.txt", "bad\xe9name/caf\xe9.txt"});
  const std::string shown_text = tmp / "bad\xef\xbf\xbdname";
  SetFolder(tmp.path());
  // Must be in place before the click further down: the folder button does not return until the
  // dialog is answered, so the answer has to come from inside the dialog's loop.
  DialogAnswer pick("Select Folder To List", [&](GtkDialog* dialog) {
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), folder.c_str());
    // The chooser loads its folder in the background, and a selection only counts once that is
    // done. Accepting earlier could return the folder it was opened in.
    qlx::testing::WaitUntil([&] {
      gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      const bool done = name != nullptr && folder == name;
      g_free(name);
      return done;
    });
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  });
  gtk_button_clicked(GTK_BUTTON(form->qlxDirectoryEdit1.ButtonHandle()));
  ASSERT_TRUE(pick.Answered());
  ASSERT_EQ(shown_text, form->qlxDirectoryEdit1.Directory());

  form->qlxCheckGroup2.SetChecked(kShowFullPathItem, true);
  std::vector<ShownBox> shown = Press(form->qlxList);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ("Listing Complete", shown[0].title);
  const std::string listed = form->qlxMemo1.Text();
  // The walker gets the original bytes and its text is repaired afterwards. Given the repaired
  // name it would look for a folder that does not exist.
  EXPECT_EQ(ExpectedListing(folder, {ShowMode::kFiles, false, {.full_path = true}}), listed);
  EXPECT_NE(std::string::npos, listed.find("inside.txt\t" + shown_text + "/inside.txt\n"));

  // The folder button opens the dialog in that very folder.
  std::string opened_in;
  DialogAnswer look("Select Folder To List", [&](GtkDialog* dialog) {
    // `opened_in` keeps the last folder seen, so when the wait runs out the check below still
    // reports where the dialog stood. Cancel then leaves the field as it was.
    qlx::testing::WaitUntil([&] {
      gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
      opened_in = current != nullptr ? current : "";
      g_free(current);
      return opened_in == folder;
    });
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  });
  gtk_button_clicked(GTK_BUTTON(form->qlxDirectoryEdit1.ButtonHandle()));
  ASSERT_TRUE(look.Answered());
  EXPECT_EQ(folder, opened_in);

  // Typed over, even back to the same text, the field holds typed text: the repaired name
  // names no folder.
  GtkWidget* entry = form->qlxDirectoryEdit1.Handle();
  gtk_widget_grab_focus(entry);
  // A position of -1 is the end of the text, so the "x" is added last and BackSpace removes
  // exactly that character.
  gtk_editable_set_position(GTK_EDITABLE(entry), -1);
  qlx::testing::TypeText(entry, "x");
  qlx::testing::PressKey(entry, GDK_BackSpace);
  FlushEvents();
  // The same text as before the typing, so the refusal that follows can only come from the edit
  // having dropped the remembered bytes.
  ASSERT_EQ(shown_text, form->qlxDirectoryEdit1.Directory());
  shown = Press(form->qlxList);
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(kUnknownText, shown[0].text);
  EXPECT_EQ(listed, form->qlxMemo1.Text());
}

}  // namespace
}  // namespace qlx::ui::testing
