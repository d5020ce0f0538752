#include "ui/unit1.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "components/busy_pointer.h"
#include "components/save_dialog.h"
#include "listing/list_folder.h"
#include "listing/locate_folder.h"
#include "saving/replace_file.h"
#include "ui/listing_inputs.h"

namespace qlx::ui {

std::string DefaultStatusText;
TqlxForm1* qlxForm1 = nullptr;

namespace {

// Window settings that a GtkBuilder description cannot carry.
constexpr int kLeft = 50;
constexpr int kTop = 50;
constexpr std::string_view kFolderDialogTitle = "Select Folder To List";
constexpr std::string_view kSaveDialogTitle = "Save Listing";
// The idle prompt: the status bar's designed text and the value of DefaultStatusText.
constexpr std::string_view kIdlePrompt = "Please choose a directory to list";
// The labels size themselves to their caption; their captions must fit the designed boxes.
constexpr int kLabel1Width = 66, kLabel1Height = 18;
constexpr int kLabel2Width = 39, kLabel2Height = 18;

constexpr std::string_view kAboutText =
    "Quellix 2\n"
    "    A utility to list the contents of a folder.\n"
    "Please see the \"Read Me\" for more information.\n"
    "\n"
    "Version " QLX_VERSION
    "\n"
    "\n"
    "Copyright (c) 2026 the Quellix 2 developers";

// The folder's own name and ".txt": "photos.txt" for /home/ann/photos; the root has no name.
std::string ListingFileName(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string name = folder.substr(folder.rfind('/') + 1);
  return (name.empty() ? std::string("listing") : name) + ".txt";
}

}  // namespace

void InitializeUnit1() { DefaultStatusText = kIdlePrompt; }

void FinalizeUnit1() {
  DefaultStatusText.clear();
  DefaultStatusText.shrink_to_fit();
}

TqlxForm1::TqlxForm1(components::TApplication& owner)
    : TForm(owner, components::LoadResourceText(kUnit1Description), "qlxForm1"),
      qlxCheckBox1(*this, "qlxCheckBox1"),
      qlxComboBox1(*this, "qlxComboBox1"),
      qlxCheckGroup2(*this, "qlxCheckGroup2"),
      qlxList(*this, "qlxList"),
      qlxCopy(*this, "qlxCopy"),
      qlxAbout(*this, "qlxAbout"),
      qlxQuit(*this, "qlxQuit"),
      qlxDirectoryEdit1(*this, "qlxDirectoryEdit1"),
      qlxStatusBar(*this, "qlxStatusBar"),
      qlxMemo1(*this, "qlxMemo1"),
      qlxLabel1(*this, "qlxLabel1"),
      qlxLabel2(*this, "qlxLabel2") {
  SetPosition(kLeft, kTop);
  SetBorderIcons(components::biSystemMenu | components::biMinimize);
  qlxDirectoryEdit1.SetDialogTitle(std::string(kFolderDialogTitle));
  qlxDirectoryEdit1.SetFolderRules(FolderButtonRules());
  qlxStatusBar.SetSimpleText(kIdlePrompt);
  // A GtkFixed would tab through its children by position; the window's order is its own.
  SetTabOrder({&qlxDirectoryEdit1, &qlxList, &qlxCopy, &qlxAbout, &qlxQuit, &qlxCheckGroup2,
               &qlxComboBox1, &qlxCheckBox1});
  // Positions and sizes are the design's, drawn larger on a dense screen; only the captions'
  // font size gives way, so that no caption is cut off or runs under its neighbour at a large
  // desktop font.
  // Like controls keep one size: the labels, the buttons, the check boxes with their group.
  FitCaptions({{&qlxLabel1, kLabel1Width, kLabel1Height, kLabelCaptions},
               {&qlxLabel2, kLabel2Width, kLabel2Height, kLabelCaptions},
               {&qlxList, 0, 0, kButtonCaptions},
               {&qlxCopy, 0, 0, kButtonCaptions},
               {&qlxAbout, 0, 0, kButtonCaptions},
               {&qlxQuit, 0, 0, kButtonCaptions},
               {&qlxCheckBox1, 0, 0, kCheckBoxCaptions},
               {&qlxCheckGroup2, 0, 0, kCheckBoxCaptions}});
  ScaleWithDensity("qlxForm1Client", &qlxStatusBar);

  using Self = TqlxForm1;
  auto bind = [this](void (Self::*handler)(components::TObject*)) {
    return [this, handler](components::TObject* sender) { (this->*handler)(sender); };
  };
  const std::array<components::THandlerEntry, 10> handlers{{
      {"qlxListMouseEnter", bind(&Self::qlxListMouseEnter)},
      {"qlxListClick", bind(&Self::qlxListClick)},
      {"qlxCopyMouseEnter", bind(&Self::qlxCopyMouseEnter)},
      {"qlxCopyClick", bind(&Self::qlxCopyClick)},
      {"qlxAboutMouseEnter", bind(&Self::qlxAboutMouseEnter)},
      {"qlxAboutClick", bind(&Self::qlxAboutClick)},
      {"qlxQuitMouseEnter", bind(&Self::qlxQuitMouseEnter)},
      {"qlxQuitClick", bind(&Self::qlxQuitClick)},
      {"qlxMouseLeave", bind(&Self::qlxMouseLeave)},
      {"qlxMemo1SaveListing", bind(&Self::qlxMemo1SaveListing)},
  }};
  BindHandlers(handlers);
}

void TqlxForm1::qlxListMouseEnter(components::TObject*) {
  qlxStatusBar.SetSimpleText("List the contents of the selected folder");
}

void TqlxForm1::qlxListClick(components::TObject*) {
  const std::string folder = qlxDirectoryEdit1.Directory();
  if (folder.empty()) {
    Application().MessageBox("Please choose a folder first.", "Choose A Folder", components::MB_OK);
    return;
  }
  // The text exactly as typed: a text of spaces is a name like any other, and the folder test
  // decides about it. The walk opens the very folder that test accepted.
  const std::optional<std::string> located = listing::LocateFolder(FolderPathOf(qlxDirectoryEdit1));
  if (!located) {
    Application().MessageBox("Unable to locate the selected directory!\n\nPlease choose again.",
                             "Unknown Folder", components::MB_OK);
    return;
  }
  qlxMemo1.Clear();
  listed_folder_ = *located;
  {
    // The window neither repaints nor reacts until the walk returns: the pointer says so.
    components::TBusyPointer busy(*this);
    MemoLineSink memo(qlxMemo1);
    listing::ListFolder(*located, ListChoicesOf(qlxComboBox1, qlxCheckBox1, qlxCheckGroup2), memo);
  }
  // The user looks at the end of what was just listed, behind the completion message.
  qlxMemo1.CaretToEnd();
  Application().MessageBox("Listing of the selected folder is now complete.", "Listing Complete",
                           components::MB_OK);
}

void TqlxForm1::qlxCopyMouseEnter(components::TObject*) {
  qlxStatusBar.SetSimpleText("Copy the folder listing to the clipboard");
}

void TqlxForm1::qlxCopyClick(components::TObject*) {
  // The whole listing goes, whatever part of it the user had selected; an empty memo selects
  // nothing and leaves the clipboard to its previous owner.
  qlxMemo1.SelectAll();
  qlxMemo1.CopyToClipboard();
  qlxMemo1.SetSelectionLength(0);
  Application().MessageBox("All of the list details have now been copied to the clipboard.",
                           "Copy Complete", components::MB_OK);
}

void TqlxForm1::qlxAboutMouseEnter(components::TObject*) {
  qlxStatusBar.SetSimpleText("About Quellix");
}

void TqlxForm1::qlxAboutClick(components::TObject*) {
  Application().MessageBox(kAboutText, "About Quellix 2", components::MB_OK);
}

void TqlxForm1::qlxQuitMouseEnter(components::TObject*) {
  qlxStatusBar.SetSimpleText("Quit Quellix");
}

void TqlxForm1::qlxQuitClick(components::TObject*) {
  qlxMemo1.Clear();
  Close();
}

void TqlxForm1::qlxMouseLeave(components::TObject*) {
  qlxStatusBar.SetSimpleText(DefaultStatusText);
}

void TqlxForm1::qlxMemo1SaveListing(components::TObject*) {
  // Where the user saved before, else beside what was listed when that may be written to, else
  // the home folder (the dialog's own choice for an empty folder).
  std::string folder = saved_folder_;
  if (folder.empty() && access(listed_folder_.c_str(), W_OK) == 0) folder = listed_folder_;
  components::TSaveDialog dialog(*this);
  dialog.Title = kSaveDialogTitle;
  dialog.InitialDir = folder;
  dialog.FileName = ListingFileName(listed_folder_);
  if (!dialog.Execute()) return;
  const std::string& file = dialog.FileName;
  int failure = 0;
  {
    components::TBusyPointer busy(*this);
    failure = saving::ReplaceFile(file, qlxMemo1.TextBytes());
  }
  if (failure != 0) {
    Application().MessageBox(
        "Unable to save the listing to \"" + file + "\".\n\n" + std::strerror(failure) + ".",
        "Listing Not Saved", components::MB_OK);
    return;
  }
  saved_folder_ = file.substr(0, std::max<std::size_t>(file.rfind('/'), 1));
}
}  // namespace qlx::ui
