// The memo: a read-only multi-line text box (GtkTextView in a GtkScrolledWindow).
#ifndef QLX_COMPONENTS_MEMO_H_
#define QLX_COMPONENTS_MEMO_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "components/form.h"
#include "listing/list_folder.h"

namespace qlx::components {

/// A read-only memo. The user can select and copy its text but not change it; the program
/// changes it through Clear and Append. Appended lines are gathered and handed to the text
/// buffer in large chunks (one insert per line is several times slower on big listings); every
/// operation that reads the text, and every paint of the memo, first flushes what is pending,
/// so callers and the screen always see every line appended so far.
class TMemo : public TControl, public listing::MemoLines {
 public:
  /// `name` is the GtkScrolledWindow; its child is the GtkTextView.
  TMemo(TForm& owner, std::string_view name);

  /// Removes all lines; the text becomes empty.
  void Clear();
  /// Adds `line` as the new last line, ended by a line feed. Bytes that are not valid UTF-8 are
  /// shown as U+FFFD (the text buffer would otherwise drop the whole line).
  void Append(std::string_view line) override;
  /// Hands pending lines to the text buffer. Never fails.
  void Flush() noexcept override;

  /// The whole text: every line with its line feed.
  std::string Text();
  /// The selected text (empty when nothing is selected).
  std::string SelectedText();
  /// Selects the whole text, the final line feed included.
  void SelectAll();
  /// Copies the selection to the desktop clipboard (CLIPBOARD) as UTF-8 text and offers it for
  /// storing when the program ends. With nothing selected the clipboard is left unchanged.
  void CopyToClipboard();
  /// Keeps the selection's start and makes the selection `length` characters long (clamped to
  /// the text); 0 leaves only the caret there. Scrolls the caret into view.
  void SetSelectionLength(int length);
  /// Character offset of the selection's start (the caret when nothing is selected).
  int SelectionStart();
  /// Length of the selection in characters.
  int SelectionLength();
  /// Puts the caret after the last character and scrolls the end into view.
  void CaretToEnd();
  /// Puts the caret before the first character and scrolls the start into view.
  void CaretToStart();

  GtkTextView* View() const { return view_; }

  /// Appended text is handed to the buffer once this much has gathered.
  static constexpr std::size_t kChunkBytes = 256 * 1024;

 private:
  GtkTextBuffer* Buffer() const;
  void ScrollToCaret();

  GtkTextView* view_;
  std::string pending_;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_MEMO_H_
