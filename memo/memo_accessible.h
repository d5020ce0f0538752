// The accessible of the memo's widget: a text object a screen reader reads like a read-only
// text view's. It knows the widget only through Source, which the widget supplies; the widget
// tells it of changes through the announcements below.
#ifndef QLX_MEMO_MEMO_ACCESSIBLE_H_
#define QLX_MEMO_MEMO_ACCESSIBLE_H_

#include <gtk/gtk.h>

#include <cstddef>

#include "memo/memo_text.h"

namespace qlx::memo::memo_accessible {

/// What the accessible reads and moves of the widget it speaks for. It is asked only while the
/// widget lives.
class Source {
 public:
  /// The widget's text.
  virtual const MemoText& Text() const noexcept = 0;
  /// The selection's anchor and caret, in bytes.
  virtual std::size_t AnchorByte() const noexcept = 0;
  virtual std::size_t CaretByte() const noexcept = 0;
  /// Where the character at `byte` is drawn, in the widget's window (its line's height, and the
  /// width of the character; 0 wide at a line's end).
  virtual GdkRectangle CharacterBox(std::size_t byte) noexcept = 0;
  /// The character drawn at the point `x`, `y` of the widget's window, which must lie inside
  /// it: the line at `y` (the last below the text), and on it the character under `x` or,
  /// right of the line's text, the line's end.
  virtual std::size_t ByteAtPoint(int x, int y) noexcept = 0;
  /// Sets the selection's anchor and caret, in characters (clamped to the text), and scrolls
  /// the caret into view.
  virtual void SetSelection(std::size_t anchor, std::size_t caret) noexcept = 0;

 protected:
  ~Source() = default;
};

/// The accessible of `widget`, made on the first request (the widget class's get_accessible)
/// to read `source`, which must live as long as the widget.
AtkObject* Get(GtkWidget* widget, Source& source);

/// Tell the accessible, if one was ever asked for, of changes. Offsets in characters.
/// Insertions and deletions are told in pieces of bounded size, deletions while the text is still
/// there. A piece is told only while there is memory for the bridge to carry it (the bridge and
/// D-Bus end the program when memory runs out under them). @return how many of the `count`
/// inserted characters, from `start` on, were told; the rest is for a later call.
std::size_t TextInserted(GtkWidget* widget, std::size_t start, std::size_t count) noexcept;
void TextDeleted(GtkWidget* widget, std::size_t start, std::size_t count) noexcept;
void CaretMoved(GtkWidget* widget, std::size_t caret) noexcept;
void SelectionChanged(GtkWidget* widget) noexcept;

}  // namespace qlx::memo::memo_accessible

#endif  // QLX_MEMO_MEMO_ACCESSIBLE_H_
