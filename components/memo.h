// The memo: a read-only multi-line text box (a QlxMemoView in a GtkScrolledWindow).
#ifndef QLX_COMPONENTS_MEMO_H_
#define QLX_COMPONENTS_MEMO_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "components/form.h"

typedef struct _QlxMemoView QlxMemoView;

namespace qlx::components {

/// A read-only memo. The user can select and copy its text but not change it; the program
/// changes it through Clear and Append. Each appended line goes straight into the view's text
/// model (no layout happens there: the view lays out only the lines on screen), so every read of
/// the memo, every paint and its accessible text see every line appended so far.
class TMemo : public TControl {
 public:
  /// `name` is the GtkScrolledWindow; its child is the QlxMemoView.
  TMemo(TForm& owner, std::string_view name);

  /// Removes all lines; the text becomes empty.
  void Clear();
  /// Adds `line` as the new last line, ended by a line feed. Bytes that are not valid UTF-8 are
  /// shown as U+FFFD; the rest of the line is kept as it is.
  void Append(std::string_view line);
  /// Brings the view's scroll bars up to date and asks for a repaint. Never fails and allocates
  /// nothing that could throw, so failure handling may call it.
  void Flush() noexcept override;

  /// The whole text: every line with its line feed.
  std::string Text();
  /// The same text where the memo keeps it, without a copy (a listing can be hundreds of
  /// megabytes): valid until the memo next changes.
  std::string_view TextBytes() const noexcept;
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

  /// The view inside the scrolled window (see memo/memo_view.h).
  QlxMemoView* View() const { return view_; }

 private:
  QlxMemoView* view_;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_MEMO_H_
