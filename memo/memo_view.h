// QlxMemoView: a read-only text widget for very long listings. The text lives in one buffer with
// an index of its line feeds; only the lines on screen are ever laid out, so a million lines cost
// their bytes and an index entry each, never a layout each.
//
// The GObject part is plain C (a GtkWidget subclass that GtkBuilder can build by its type name
// "QlxMemoView" and that a GtkScrolledWindow scrolls through "set-scroll-adjustments"); the
// operations on its text are C++ and live in qlx::memo::memo_view.
#ifndef QLX_MEMO_MEMO_VIEW_H_
#define QLX_MEMO_MEMO_VIEW_H_

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define QLX_TYPE_MEMO_VIEW (qlx_memo_view_get_type())
#define QLX_MEMO_VIEW(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), QLX_TYPE_MEMO_VIEW, QlxMemoView))
#define QLX_IS_MEMO_VIEW(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), QLX_TYPE_MEMO_VIEW))

typedef struct _QlxMemoView QlxMemoView;
typedef struct _QlxMemoViewClass QlxMemoViewClass;
typedef struct _QlxMemoViewState QlxMemoViewState;

struct _QlxMemoView {
  GtkWidget parent;
  /* Owned; created in instance init, deleted in finalize. */
  QlxMemoViewState* state;
};

struct _QlxMemoViewClass {
  GtkWidgetClass parent_class;
  void (*set_scroll_adjustments)(QlxMemoView* view, GtkAdjustment* horizontal,
                                 GtkAdjustment* vertical);
};

GType qlx_memo_view_get_type(void) G_GNUC_CONST;

/* A new, empty memo view: focusable, read-only. Its context menu's Save Listing… emits the
 * signal "save-listing" (no parameters, no result), which whoever owns the view handles. */
GtkWidget* qlx_memo_view_new(void);

G_END_DECLS

#ifdef __cplusplus

#include <cstddef>
#include <string>
#include <string_view>

/// Operations on a QlxMemoView's text. Offsets are in characters, as a text view counts them.
/// The text is always valid UTF-8; its lines are what its line feeds separate (a listed name may
/// hold a line feed, and then makes two lines), so text ending in a line feed has an empty last
/// line, where the caret goes after the last appended line.
namespace qlx::memo::memo_view {

/// Adds `line` and a line feed at the end. Bytes that are not valid UTF-8 are replaced by U+FFFD
/// first, in this line only. Nothing is laid out or painted here: the view only asks for a
/// repaint, once, when the first line after a paint arrives. Throws std::bad_alloc.
void AppendLine(QlxMemoView* view, std::string_view line);
/// Removes all text; the caret goes to the start.
void Clear(QlxMemoView* view) noexcept;
/// Brings the scroll ranges up to date with the text appended so far and queues a repaint.
/// Allocates nothing that could throw: safe while a failure is being handled.
void Flush(QlxMemoView* view) noexcept;

/// The whole text.
std::string Text(QlxMemoView* view);
/// The whole text where it lies, without a copy: valid until the text next changes.
std::string_view TextBytes(QlxMemoView* view) noexcept;
/// The selected text, empty without a selection.
std::string SelectedText(QlxMemoView* view);
/// Number of characters in the text.
std::size_t CharCount(QlxMemoView* view) noexcept;
/// Number of lines: line feeds plus one.
std::size_t LineCount(QlxMemoView* view) noexcept;

/// The selection as the character offsets of its two ends: the anchor stays where the
/// selection began, the caret moves. Equal when nothing is selected.
struct Selection {
  std::size_t anchor;
  std::size_t caret;
};
Selection GetSelection(QlxMemoView* view) noexcept;
/// Sets the anchor and the caret (clamped to the text); `scroll` brings the caret into view now
/// or, before the view has its size, as soon as it has one.
void SetSelection(QlxMemoView* view, Selection selection, bool scroll) noexcept;
/// Selects the whole text with the caret at the start.
void SelectAll(QlxMemoView* view) noexcept;
/// Puts the selection on `selection` (GDK_SELECTION_CLIPBOARD) and offers it for storing when
/// the program ends. No copy is made: the clipboard shares the selected bytes, which stay as
/// they are whatever the view's text does later. @return false, leaving the clipboard alone,
/// when nothing is selected.
bool CopySelection(QlxMemoView* view, GdkAtom selection);

/// For tests and benchmarks: how many lines the view has laid out since it was made (painting,
/// hit tests, measuring the widest line), and the exact pixel width of the widest line.
std::size_t LinesLaidOut(QlxMemoView* view) noexcept;
int WidestLineWidth(QlxMemoView* view) noexcept;
/// Pixel height of one line.
int LineHeight(QlxMemoView* view) noexcept;
/// Whether the caret is drawn now (it blinks while the view has the focus), and whether its blink
/// timeout is running.
bool CaretShown(QlxMemoView* view) noexcept;
bool CaretBlinking(QlxMemoView* view) noexcept;
/// Whether a drag that left the view goes on scrolling by its own timeout.
bool DragScrolling(QlxMemoView* view) noexcept;

}  // namespace qlx::memo::memo_view

#endif  // __cplusplus

#endif  // QLX_MEMO_MEMO_VIEW_H_
