// Unit1: the main window of Quellix 2, its handlers and the status bar's idle prompt.
#ifndef QLX_UI_UNIT1_H_
#define QLX_UI_UNIT1_H_

#include <string>
#include <string_view>

#include "components/application.h"
#include "components/controls.h"
#include "components/directory_edit.h"
#include "components/form.h"
#include "components/memo.h"

namespace qlx::ui {

/// The status bar's idle prompt, "Please choose a directory to list". Set by InitializeUnit1
/// before the main window exists, emptied by FinalizeUnit1 after the event loop has ended.
extern std::string DefaultStatusText;

/// The unit's start-up step: sets DefaultStatusText.
void InitializeUnit1();
/// The unit's ending step: releases DefaultStatusText.
void FinalizeUnit1();

/// The groups of the window's captions that share one size (see TCaptionFont): the two labels,
/// the four buttons, and the check boxes with their group's caption.
inline constexpr int kLabelCaptions = 0, kButtonCaptions = 1, kCheckBoxCaptions = 2;

/// Where the main window's form description is embedded.
inline constexpr std::string_view kUnit1Description = "/quellix/ui/unit1.ui";

/// The main window. Its controls are built from the embedded form description; its handlers
/// are bound to the controls' events by the names the description uses.
class TqlxForm1 : public components::TForm {
 public:
  /// Builds the window, still hidden, with every control in its start state. Throws when the
  /// description lacks a control or names a handler this class does not have.
  explicit TqlxForm1(components::TApplication& owner);

  components::TCheckBox qlxCheckBox1;
  components::TComboBox qlxComboBox1;
  components::TCheckGroup qlxCheckGroup2;
  components::TButton qlxList;
  components::TButton qlxCopy;
  components::TButton qlxAbout;
  components::TButton qlxQuit;
  components::TDirectoryEdit qlxDirectoryEdit1;
  components::TStatusBar qlxStatusBar;
  components::TMemo qlxMemo1;
  components::TLabel qlxLabel1;
  components::TLabel qlxLabel2;

  /// Pointer entered List: its hint.
  void qlxListMouseEnter(components::TObject* sender);
  /// List pressed: lists the chosen folder into the memo.
  void qlxListClick(components::TObject* sender);
  /// Pointer entered Copy: its hint.
  void qlxCopyMouseEnter(components::TObject* sender);
  /// Copy pressed: puts the listing on the clipboard.
  void qlxCopyClick(components::TObject* sender);
  /// Pointer entered About: its hint.
  void qlxAboutMouseEnter(components::TObject* sender);
  /// About pressed: shows what the program is.
  void qlxAboutClick(components::TObject* sender);
  /// Pointer entered Quit: its hint.
  void qlxQuitMouseEnter(components::TObject* sender);
  /// Quit pressed: empties the memo and closes the window, which ends the program.
  void qlxQuitClick(components::TObject* sender);
  /// Pointer left any of the four buttons: the idle prompt.
  void qlxMouseLeave(components::TObject* sender);
  /// Save Listing… chosen in the memo's context menu: writes the memo's text to a file that
  /// the user picks in the toolkit's save dialog.
  void qlxMemo1SaveListing(components::TObject* sender);

 private:
  // The folder the memo's listing is of, and the folder a listing was last saved to; empty
  // until then.
  std::string listed_folder_;
  std::string saved_folder_;
};

/// The program's main window; null until its construction starts.
extern TqlxForm1* qlxForm1;

}  // namespace qlx::ui

#endif  // QLX_UI_UNIT1_H_
