// What the parts of QlxMemoView share and nothing else sees: the widget's state and the
// functions of each part (geometry, selection, painting, caret, input, context menu) that the
// others and the GObject class call.
#ifndef QLX_MEMO_MEMO_VIEW_PRIVATE_H_
#define QLX_MEMO_MEMO_VIEW_PRIVATE_H_

#include <gtk/gtk.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "glib_support/glib_ptr.h"
#include "glib_support/signals.h"
#include "glib_support/timeout_source.h"
#include "memo/memo_accessible.h"
#include "memo/memo_text.h"

// Only named here: each part includes memo_view.h for the widget itself.
typedef struct _QlxMemoView QlxMemoView;

/// Advances measured with the view's own font.
class QlxMemoViewAdvances final : public qlx::memo::MemoAdvances {
 public:
  explicit QlxMemoViewAdvances(QlxMemoView* view) : view_(view) {}
  int Advance(char32_t c) override;

 private:
  QlxMemoView* view_;
};

/// What the view's accessible reads and moves.
class QlxMemoViewSource final : public qlx::memo::memo_accessible::Source {
 public:
  explicit QlxMemoViewSource(QlxMemoView* view) : view_(view) {}
  const qlx::memo::MemoText& Text() const noexcept override;
  std::size_t AnchorByte() const noexcept override;
  std::size_t CaretByte() const noexcept override;
  GdkRectangle CharacterBox(std::size_t byte) noexcept override;
  std::size_t ByteAtPoint(int x, int y) noexcept override;
  void SetSelection(std::size_t anchor, std::size_t caret) noexcept override;

 private:
  QlxMemoView* view_;
};

struct _QlxMemoViewState {
  explicit _QlxMemoViewState(QlxMemoView* view) : advances(view), source(view) {
    text.SetAdvances(&advances);
  }

  qlx::memo::MemoText text;
  QlxMemoViewAdvances advances;
  QlxMemoViewSource source;

  // Selection in byte offsets, always on character boundaries.
  std::size_t anchor = 0;
  std::size_t caret = 0;
  // The x the caret keeps while it moves up and down, in pixels; -1 when not set.
  int preferred_x = -1;

  qlx::glib_support::GObjectPtr<GtkAdjustment> hadjustment;
  qlx::glib_support::GObjectPtr<GtkAdjustment> vadjustment;
  qlx::glib_support::SignalConnection hadjustment_changed;
  qlx::glib_support::SignalConnection vadjustment_changed;

  // Pango state, made again when the style (the font) changes.
  qlx::glib_support::GObjectPtr<PangoLayout> layout;
  int line_height = 0;
  // The first line in view when the font changed, until the view has its new line height: a
  // new font keeps that line at the top rather than the pixel offset. kNoLineKept when none.
  static constexpr std::size_t kNoLineKept = ~std::size_t(0);
  std::size_t top_line_kept = kNoLineKept;

  int widest = 0;  // exact, pixels, for the candidates of this version:
  std::uint64_t widest_version = ~std::uint64_t(0);

  // Lines appended since the last flush: the scroll ranges and the screen lag behind.
  bool dirty = false;
  bool scroll_to_caret = false;
  bool owns_primary = false;
  bool reclaiming_primary = false;
  std::size_t chars_flushed = 0;

  std::size_t lines_laid_out = 0;

  // A selection being dragged with the first button, and the timeout that goes on scrolling
  // and selecting while the pointer stays past an edge.
  bool dragging = false;
  qlx::glib_support::TimeoutSource drag_scroll;
  // The caret's blink while the view has the focus: drawn or not now, the timeout of the next
  // change, and when the caret last moved (monotonic microseconds): blinking stops, caret
  // shown, once the desktop's blink timeout has passed since.
  bool caret_shown = true;
  qlx::glib_support::TimeoutSource blink;
  gint64 caret_moved_at = 0;
  // The context menu, from its popup until the next one or the view's end.
  GtkWidget* popup = nullptr;

  std::size_t SelectionStart() const { return std::min(anchor, caret); }
  std::size_t SelectionEnd() const { return std::max(anchor, caret); }
};

namespace qlx::memo::memo_view_private {

/// The view's text.
const MemoText& Text(QlxMemoView* view) noexcept;
/// The selection's anchor and caret, in bytes.
std::size_t AnchorByte(QlxMemoView* view) noexcept;
std::size_t CaretByte(QlxMemoView* view) noexcept;

// --- The GObject class (memo_view.cc) ---

/// The class the view derives from: GtkWidget's.
GtkWidgetClass* ParentWidgetClass() noexcept;

// --- Geometry (memo_view_geometry.cc) ---

/// The view's one Pango layout, made with its font (and the line height with it) when there is
/// none.
PangoLayout* FontLayout(QlxMemoView* view);
/// Lays out `line` in the view's one layout, its fields in their columns. @return the layout.
PangoLayout* LineLayout(QlxMemoView* view, std::size_t line);
/// The exact pixel width of the widest line.
int Widest(QlxMemoView* view);
/// Brings the scroll ranges up to the text's height and its widest line.
void SyncAdjustments(QlxMemoView* view);
/// An adjustment's value, 0 without one; setting it keeps it within the range.
double ValueOf(GtkAdjustment* adjustment);
void SetValue(GtkAdjustment* adjustment, double value);
/// Pixel position of the caret in the text's own coordinates.
GdkRectangle CaretRectangle(QlxMemoView* view);
/// Scrolls the caret into view now or, before the view has its size, as soon as it has one.
void ScrollToCaret(QlxMemoView* view);
/// The byte offset nearest to the point `x`, `y` of the window (a click, a drag): on the line at
/// `y`, the character boundary nearest to `x`; above the text its start.
std::size_t OffsetAt(QlxMemoView* view, double x, double y);
/// The character boundary on `line` nearest to pixel `x` of the text's own coordinates.
std::size_t OffsetOnLine(QlxMemoView* view, std::size_t line, double x);
/// Where the character at `byte` is drawn, in the view's window (its line's height, and the
/// width of the character; 0 wide at a line's end).
GdkRectangle CharacterBox(QlxMemoView* view, std::size_t byte) noexcept;
/// The character drawn at the point `x`, `y` of the view's window, which must lie inside it:
/// the line at `y` (the last below the text), and on it the character under `x` or, right of the
/// line's text, the line's end.
std::size_t ByteAtPoint(QlxMemoView* view, int x, int y) noexcept;

// --- Selection (memo_view_selection.cc) ---

/// Serves the selection as PRIMARY while there is one, and gives PRIMARY up when there is none.
void UpdatePrimary(QlxMemoView* view);
/// Gives PRIMARY up if the view holds it (the view ends).
void DisownPrimary(QlxMemoView* view);
/// After the selection moved from `old_caret` (`had_selection`: it was not empty): repaints,
/// restarts the blink, updates PRIMARY and tells the screen reader.
void SelectionMoved(QlxMemoView* view, std::size_t old_caret, bool had_selection);
/// Sets the anchor and the caret (bytes, clamped to the text); `scroll` brings the caret into
/// view.
void MoveSelection(QlxMemoView* view, std::size_t anchor, std::size_t caret, bool scroll);

// --- Painting (memo_view_paint.cc) ---

/// The window's background: the theme's base colour for the view's state.
void ApplyBackground(GtkWidget* widget);
/// Paints the lines in the exposed area, the selection and the caret.
void Paint(QlxMemoView* view, GdkEventExpose* event);

// --- Caret (memo_view_caret.cc) ---

void StopBlink(QlxMemoView* view);
/// The caret moved or the view got the focus: the caret shows at once and blinks from there,
/// as the desktop's settings say, for as long as the view has the focus.
void RestartBlink(QlxMemoView* view);

// --- Input (memo_view_input.cc): the class's handlers of keys and mouse ---

/// Ends a drag with the first button: lets go of the grab and stops its scrolling.
void EndDrag(QlxMemoView* view);
gboolean ButtonPress(GtkWidget* widget, GdkEventButton* event);
gboolean ButtonRelease(GtkWidget* widget, GdkEventButton* event);
gboolean GrabBroken(GtkWidget* widget, GdkEventGrabBroken* event);
gboolean Motion(GtkWidget* widget, GdkEventMotion* event);
gboolean KeyPress(GtkWidget* widget, GdkEventKey* event);

// --- Context menu (memo_view_menu.cc) ---

/// Opens the context menu: at the pointer for `event`, at the caret without one.
void PopupMenu(QlxMemoView* view, const GdkEventButton* event);
/// The class's popup-menu handler (the Menu key, Shift+F10).
gboolean PopupMenuKey(GtkWidget* widget);

}  // namespace qlx::memo::memo_view_private

#endif  // QLX_MEMO_MEMO_VIEW_PRIVATE_H_
