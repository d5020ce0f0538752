// What the parts of QlxMemoView share and nothing else sees: the widget's state, and the few
// functions through which its accessible reads and moves it.
#ifndef QLX_COMPONENTS_MEMO_VIEW_PRIVATE_H_
#define QLX_COMPONENTS_MEMO_VIEW_PRIVATE_H_

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>

#include "components/glib_ptr.h"
#include "components/memo_text.h"
#include "components/memo_view.h"

/// Advances measured with the view's own font.
class QlxMemoViewAdvances final : public qlx::components::MemoAdvances {
 public:
  explicit QlxMemoViewAdvances(QlxMemoView* view) : view_(view) {}
  int Advance(char32_t c) override;

 private:
  QlxMemoView* view_;
};

struct _QlxMemoViewState {
  explicit _QlxMemoViewState(QlxMemoView* view) : advances(view) { text.SetAdvances(&advances); }

  qlx::components::MemoText text;
  QlxMemoViewAdvances advances;

  // Selection in byte offsets, always on character boundaries.
  std::size_t anchor = 0;
  std::size_t caret = 0;
  // The x the caret keeps while it moves up and down, in pixels; -1 when not set.
  int preferred_x = -1;

  GtkAdjustment* hadjustment = nullptr;
  GtkAdjustment* vadjustment = nullptr;
  gulong hadjustment_handler = 0;
  gulong vadjustment_handler = 0;

  // Pango state, made again when the style (the font) changes.
  qlx::components::GObjectPtr<PangoLayout> layout;
  int line_height = 0;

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
  guint drag_scroll_source = 0;
  // The caret's blink while the view has the focus: drawn or not now, the timeout of the next
  // change, and when the caret last moved (monotonic microseconds): blinking stops, caret
  // shown, once the desktop's blink timeout has passed since.
  bool caret_shown = true;
  guint blink_source = 0;
  gint64 caret_moved_at = 0;
  // The context menu, from its popup until the next one or the view's end.
  GtkWidget* popup = nullptr;

  std::size_t SelectionStart() const { return std::min(anchor, caret); }
  std::size_t SelectionEnd() const { return std::max(anchor, caret); }
};

/// What the accessible may ask of the view.
namespace qlx::components::memo_view_private {

/// The view's text.
const MemoText& Text(QlxMemoView* view) noexcept;
/// The selection's anchor and caret, in bytes.
std::size_t AnchorByte(QlxMemoView* view) noexcept;
std::size_t CaretByte(QlxMemoView* view) noexcept;
/// Where the character at `byte` is drawn, in the view's window (its line's height, and the
/// width of the character; 0 wide at a line's end).
GdkRectangle CharacterBox(QlxMemoView* view, std::size_t byte) noexcept;
/// The character drawn at the point `x`, `y` of the view's window, which must lie inside it:
/// the line at `y` (the last below the text), and on it the character under `x` or, right of the
/// line's text, the line's end.
std::size_t ByteAtPoint(QlxMemoView* view, int x, int y) noexcept;

}  // namespace qlx::components::memo_view_private

#endif  // QLX_COMPONENTS_MEMO_VIEW_PRIVATE_H_
