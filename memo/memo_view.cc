/*
 * Turns GTK's callbacks and the program's calls into changes of one state object, which each view
 * owns from its instance init to its finalize. Appended lines go straight into the text, but
 * adjustments and the screen reader hear of them only in Flush, which runs at the next expose
 * before painting, or earlier when a selection is set. The state keeps anchor and caret as byte
 * offsets, while the selection operations speak in characters and convert at the edge. The font
 * layout is dropped on a style change, so code that needs line metrics calls FontLayout first.
 */
#include "memo/memo_view.h"

#include <span>
#include <string_view>

#include "glib_support/guard.h"
#include "glib_support/signals.h"
#include "memo/clipboard.h"
#include "memo/memo_accessible.h"
#include "memo/memo_text.h"
#include "memo/memo_view_private.h"

namespace vp = qlx::memo::memo_view_private;

// --- The GObject class ------------------------------------------------------------------------

namespace qlx::memo::memo_view_private {
namespace {

// Set once in class init. The parent pointer that G_DEFINE_TYPE makes is static to this source, so
// the widget's other code reaches the parent's handlers through ParentWidgetClass.
GtkWidgetClass* parent_widget_class = nullptr;

// Makes the widget's own child window at the allocation stored so far; an allocation that comes
// before this has no window to move and is picked up here.
void Realize(GtkWidget* widget) {
  glib_support::RunGuarded([&] {
    gtk_widget_set_realized(widget, TRUE);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.x = allocation.x;
    attributes.y = allocation.y;
    attributes.width = allocation.width;
    attributes.height = allocation.height;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.visual = gtk_widget_get_visual(widget);
    attributes.colormap = gtk_widget_get_colormap(widget);
    // Motion is asked for only while button 1 is held, so a pointer merely passing over the text
    // sends nothing.
    attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK |
                            GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                            GDK_BUTTON1_MOTION_MASK | GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                            GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK;
    GdkCursor* cursor = gdk_cursor_new_for_display(gtk_widget_get_display(widget), GDK_XTERM);
    attributes.cursor = cursor;
    // GDK reads position, visual, colormap and cursor only when their flag is in this mask; a
    // field filled in above without its flag would be ignored.
    GdkWindow* window =
        gdk_window_new(gtk_widget_get_parent_window(widget), &attributes,
                       GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL | GDK_WA_COLORMAP | GDK_WA_CURSOR);
    // The window holds its own reference to the cursor, so the one taken above is given back here.
    gdk_cursor_unref(cursor);
    gtk_widget_set_window(widget, window);
    // GTK finds the widget an event belongs to through the window's user data; without it no
    // expose, key or button event would arrive.
    gdk_window_set_user_data(window, widget);
    // Attaching may return a different style, made for this window's colormap, so the result has
    // to replace the old pointer.
    widget->style = gtk_style_attach(widget->style, window);
    ApplyBackground(widget);
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    // A selection can be set before the widget is realized, so one that already exists is handed
    // to UpdatePrimary now.
    if (view->state->anchor != view->state->caret) UpdatePrimary(view);
  });
}

// Asks for a single line's height and a token width, whatever the text holds: the text is
// scrolled, so its size must not push the window larger.
void SizeRequest(GtkWidget* widget, GtkRequisition* requisition) {
  glib_support::RunGuarded([&] {
    FontLayout(QLX_MEMO_VIEW(widget));
    requisition->width = 1;
    requisition->height = QLX_MEMO_VIEW(widget)->state->line_height;
  });
}

void SizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
  glib_support::RunGuarded([&] {
    gtk_widget_set_allocation(widget, allocation);
    if (gtk_widget_get_realized(widget)) {
      gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                             allocation->width, allocation->height);
    }
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    SyncAdjustments(view);
    if (view->state->scroll_to_caret) ScrollToCaret(view);
  });
}

// Flushing here lets any number of appended lines share one update. That flush may queue another
// draw, since this event can cover only part of the window; it cannot loop, because the flag is
// already cleared when the next expose comes.
gboolean Expose(GtkWidget* widget, GdkEventExpose* event) {
  glib_support::RunGuarded([&] {
    if (event->window != gtk_widget_get_window(widget)) return;
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    memo_view::Flush(view);
    Paint(view, event);
  });
  return FALSE;
}

void StyleSet(GtkWidget* widget, GtkStyle*) {
  glib_support::RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    QlxMemoViewState& s = *view->state;
    // A new font: new metrics, new advances, new estimates. The reader keeps the line at the
    // top of the view, which the old line height tells.
    if (s.layout && s.line_height > 0 && s.top_line_kept == s.kNoLineKept) {
      s.top_line_kept = std::size_t(ValueOf(s.vadjustment.get()) / s.line_height);
    }
    s.layout.reset();
    // With a source of advances set, this scans every line again, so a style change costs a pass
    // over the whole text.
    s.text.Remeasure();
    ApplyBackground(widget);
    gtk_widget_queue_resize(widget);
  });
}

void StateChanged(GtkWidget* widget, GtkStateType) {
  ApplyBackground(widget);
  gtk_widget_queue_draw(widget);
}

// Serves both focus-in and focus-out; the event's own flag tells them apart. Losing the focus also
// ends a drag, not just the blinking.
gboolean FocusChange(GtkWidget* widget, GdkEventFocus* event) {
  glib_support::RunGuarded([&] {
    QlxMemoView* view = QLX_MEMO_VIEW(widget);
    gtk_widget_queue_draw(widget);
    if (event->in) {
      RestartBlink(view);
    } else {
      StopBlink(view);
      EndDrag(view);
    }
  });
  return FALSE;
}

// Either adjustment may be null, which lets go of the current one; Destroy uses this to drop both.
// Passing the adjustment already in place changes nothing, so its handler is not connected twice.
void SetScrollAdjustments(QlxMemoView* view, GtkAdjustment* horizontal, GtkAdjustment* vertical) {
  glib_support::RunGuarded([&] {
    QlxMemoViewState& s = *view->state;
    auto replace = [&](glib_support::GObjectPtr<GtkAdjustment>& slot,
                       glib_support::SignalConnection& changed, GtkAdjustment* adjustment) {
      if (slot.get() == adjustment) return;
      // Disconnected while the slot still holds the adjustment, since releasing it may free the
      // object the handler sits on.
      changed.Disconnect();
      slot.reset();
      if (adjustment == nullptr) return;
      // Adjustments are born with a floating reference. Sinking it, or adding a reference when it
      // was sunk before, gives the slot one of its own to release.
      g_object_ref_sink(adjustment);
      slot.reset(adjustment);
      // The handler holds the view as a bare pointer and keeps no reference, so it must be
      // disconnected before the view goes.
      changed = glib_support::SignalConnection(adjustment, "value-changed",
                                               [view](std::span<const GValue>) {
                                                 gtk_widget_queue_draw(GTK_WIDGET(view));
                                                 return false;
                                               });
    };
    replace(s.hadjustment, s.hadjustment_changed, horizontal);
    replace(s.vadjustment, s.vadjustment_changed, vertical);
    SyncAdjustments(view);
  });
}

// GTK can run destroy more than once, and other holders may keep the widget after it. So this only
// winds down what ties the view to the outside, and the state itself stays until finalize.
void Destroy(GtkObject* object) {
  QlxMemoView* view = QLX_MEMO_VIEW(object);
  if (view->state != nullptr) {
    QlxMemoViewState& s = *view->state;
    DisownPrimary(view);
    SetScrollAdjustments(view, nullptr, nullptr);
    StopBlink(view);
    EndDrag(view);
    if (s.popup != nullptr) gtk_widget_destroy(s.popup);
  }
  GTK_OBJECT_CLASS(ParentWidgetClass())->destroy(object);
}

AtkObject* Accessible(GtkWidget* widget) {
  return memo_accessible::Get(widget, QLX_MEMO_VIEW(widget)->state->source);
}

}  // namespace

GtkWidgetClass* ParentWidgetClass() noexcept { return parent_widget_class; }

const MemoText& Text(QlxMemoView* view) noexcept { return view->state->text; }
std::size_t AnchorByte(QlxMemoView* view) noexcept { return view->state->anchor; }
std::size_t CaretByte(QlxMemoView* view) noexcept { return view->state->caret; }

}  // namespace qlx::memo::memo_view_private

const qlx::memo::MemoText& QlxMemoViewSource::Text() const noexcept { return vp::Text(view_); }
std::size_t QlxMemoViewSource::AnchorByte() const noexcept { return vp::AnchorByte(view_); }
std::size_t QlxMemoViewSource::CaretByte() const noexcept { return vp::CaretByte(view_); }
GdkRectangle QlxMemoViewSource::CharacterBox(std::size_t byte) noexcept {
  return vp::CharacterBox(view_, byte);
}
std::size_t QlxMemoViewSource::ByteAtPoint(int x, int y) noexcept {
  return vp::ByteAtPoint(view_, x, y);
}
// Takes character offsets, although AnchorByte and CaretByte give bytes. In a text of é, a line
// feed and b, the b is character 2 but byte 3.
void QlxMemoViewSource::SetSelection(std::size_t anchor, std::size_t caret) noexcept {
  qlx::memo::memo_view::SetSelection(view_, {anchor, caret}, true);
}

G_DEFINE_TYPE(QlxMemoView, qlx_memo_view, GTK_TYPE_WIDGET)

static void qlx_memo_view_finalize(GObject* object) {
  QlxMemoView* view = QLX_MEMO_VIEW(object);
  // GLib frees the instance as raw memory and knows nothing of C++ members, so this delete is what
  // runs the state's destructor.
  delete view->state;
  view->state = nullptr;
  G_OBJECT_CLASS(qlx_memo_view_parent_class)->finalize(object);
}

static void qlx_memo_view_class_init(QlxMemoViewClass* klass) {
  vp::parent_widget_class = GTK_WIDGET_CLASS(qlx_memo_view_parent_class);
  G_OBJECT_CLASS(klass)->finalize = qlx_memo_view_finalize;
  GTK_OBJECT_CLASS(klass)->destroy = vp::Destroy;
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->realize = vp::Realize;
  widget_class->size_request = vp::SizeRequest;
  widget_class->size_allocate = vp::SizeAllocate;
  widget_class->expose_event = vp::Expose;
  widget_class->style_set = vp::StyleSet;
  widget_class->state_changed = vp::StateChanged;
  widget_class->focus_in_event = vp::FocusChange;
  widget_class->focus_out_event = vp::FocusChange;
  widget_class->button_press_event = vp::ButtonPress;
  widget_class->button_release_event = vp::ButtonRelease;
  widget_class->grab_broken_event = vp::GrabBroken;
  widget_class->motion_notify_event = vp::Motion;
  widget_class->popup_menu = vp::PopupMenuKey;
  widget_class->key_press_event = vp::KeyPress;
  widget_class->get_accessible = vp::Accessible;
  // The default handler of the set-scroll-adjustments signal below, which finds it by its offset
  // in the class; its parameters must stay in step with the two types given there.
  klass->set_scroll_adjustments = vp::SetScrollAdjustments;
  // The context menu's Save Listing…: what saving means is the owner's business.
  g_signal_new("save-listing", G_OBJECT_CLASS_TYPE(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
               nullptr, G_TYPE_NONE, 0);
  // The signal through which a GtkScrolledWindow hands its adjustments to a child that scrolls
  // itself; a null marshaller picks GLib's generic one.
  widget_class->set_scroll_adjustments_signal =
      g_signal_new("set-scroll-adjustments", G_OBJECT_CLASS_TYPE(klass),
                   GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                   G_STRUCT_OFFSET(QlxMemoViewClass, set_scroll_adjustments), nullptr, nullptr,
                   nullptr, G_TYPE_NONE, 2, GTK_TYPE_ADJUSTMENT, GTK_TYPE_ADJUSTMENT);
}

static void qlx_memo_view_init(QlxMemoView* view) {
  // A widget cannot fail to be made: without memory for its state the program ends, as it
  // does when g_malloc fails.
  try {
    // Handlers and operations use the state without checking it, so it has to exist before anyone
    // else gets the view. The catch also keeps a C++ exception from passing through GObject's C
    // code.
    view->state = new QlxMemoViewState(view);
  } catch (...) {
    g_error("out of memory for a memo view");
  }
  gtk_widget_set_can_focus(GTK_WIDGET(view), TRUE);
}

// The reference returned is floating: the container the view is added to takes it over.
GtkWidget* qlx_memo_view_new(void) { return GTK_WIDGET(g_object_new(QLX_TYPE_MEMO_VIEW, nullptr)); }

// --- Operations ---------------------------------------------------------------------------------

namespace qlx::memo::memo_view {

// A thousand lines appended between two paints queue one draw and sync the adjustments once.
// Anchor and caret need no care, as text added at the end moves no earlier offset.
void AppendLine(QlxMemoView* view, std::string_view line) {
  QlxMemoViewState& s = *view->state;
  s.text.AppendLine(line);
  if (!s.dirty) {
    s.dirty = true;
    gtk_widget_queue_draw(GTK_WIDGET(view));
  }
}

void Clear(QlxMemoView* view) noexcept {
  QlxMemoViewState& s = *view->state;
  // Both are noted before the reset below, because SelectionMoved is told what the caret and
  // selection were.
  std::size_t old_caret = s.caret;
  bool had_selection = s.anchor != s.caret;
  // Told while the text is still there: the reader is given the text that goes. Only what it
  // was told of can go.
  memo_accessible::TextDeleted(GTK_WIDGET(view), 0, s.chars_flushed);
  s.text.Clear();
  s.anchor = s.caret = 0;
  s.preferred_x = -1;
  s.chars_flushed = 0;
  // The adjustments are synced right here, so nothing is left for Flush. A cleared flag also makes
  // the next appended line queue its own draw.
  s.dirty = false;
  vp::SyncAdjustments(view);
  vp::SelectionMoved(view, old_caret, had_selection);
}

void Flush(QlxMemoView* view) noexcept {
  QlxMemoViewState& s = *view->state;
  if (s.dirty) {
    s.dirty = false;
    vp::SyncAdjustments(view);
    if (s.scroll_to_caret) vp::ScrollToCaret(view);
    gtk_widget_queue_draw(GTK_WIDGET(view));
  }
  // What the screen reader could not be told yet (memory had run out) is told at a later flush.
  if (s.chars_flushed < s.text.CharCount()) {
    // With 100 characters told and 160 in the text, this offers the 60 from character 100 on. Only
    // the number returned is counted as told, so the rest is offered again together with whatever
    // was appended since.
    s.chars_flushed += memo_accessible::TextInserted(GTK_WIDGET(view), s.chars_flushed,
                                                     s.text.CharCount() - s.chars_flushed);
  }
}

std::string Text(QlxMemoView* view) {
  return std::string(view->state->text.Data(), view->state->text.Bytes());
}

// Points into the text's own buffer, which the next append may move and Clear may free; use Text
// for a copy to keep.
std::string_view TextBytes(QlxMemoView* view) noexcept { return view->state->text.View(); }

std::string SelectedText(QlxMemoView* view) {
  const QlxMemoViewState& s = *view->state;
  return std::string(s.text.Data() + s.SelectionStart(), s.SelectionEnd() - s.SelectionStart());
}

std::size_t CharCount(QlxMemoView* view) noexcept { return view->state->text.CharCount(); }
std::size_t LineCount(QlxMemoView* view) noexcept { return view->state->text.LineCount(); }

// Each conversion searches the line index by halves and then counts characters along that one
// line, so a very long line costs more than a long text.
Selection GetSelection(QlxMemoView* view) noexcept {
  const QlxMemoViewState& s = *view->state;
  return {s.text.CharOfByte(s.anchor), s.text.CharOfByte(s.caret)};
}

void SetSelection(QlxMemoView* view, Selection selection, bool scroll) noexcept {
  QlxMemoViewState& s = *view->state;
  // Flushed first, so that the adjustments and the screen reader know of newly appended lines
  // before the selection moves into them. Offsets past the last character become the end of the
  // text.
  Flush(view);
  s.preferred_x = -1;
  vp::MoveSelection(view, s.text.ByteOfChar(selection.anchor), s.text.ByteOfChar(selection.caret),
                    scroll);
}

void SelectAll(QlxMemoView* view) noexcept {
  QlxMemoViewState& s = *view->state;
  s.preferred_x = -1;
  // These are byte offsets already and need no conversion. The caret goes to the start and the
  // anchor to the end, and no scroll is asked for.
  vp::MoveSelection(view, s.text.Bytes(), 0, false);
}

// An empty selection returns false before the clipboard is touched, so what it held stays. A share
// keeps the whole text buffer alive, however few bytes were selected; Clear then leaves that
// buffer to its shares, and later lines go into a new one.
bool CopySelection(QlxMemoView* view, GdkAtom selection) {
  const QlxMemoViewState& s = *view->state;
  if (s.anchor == s.caret) return false;
  // The clipboard shares the selected bytes instead of copying them: the text never changes
  // bytes it shares, so a paste gives what was copied even after the memo was emptied and filled
  // again.
  return clipboard::Offer(gtk_widget_get_clipboard(GTK_WIDGET(view), selection),
                          s.text.ShareBytes(s.SelectionStart(), s.SelectionEnd()));
}

std::size_t LinesLaidOut(QlxMemoView* view) noexcept { return view->state->lines_laid_out; }

int WidestLineWidth(QlxMemoView* view) noexcept {
  // A style change may have dropped the layout, so it is brought back before anything is measured.
  vp::FontLayout(view);
  return vp::Widest(view);
}

int LineHeight(QlxMemoView* view) noexcept {
  vp::FontLayout(view);
  return view->state->line_height;
}

bool CaretShown(QlxMemoView* view) noexcept { return view->state->caret_shown; }
bool CaretBlinking(QlxMemoView* view) noexcept { return view->state->blink.Active(); }
bool DragScrolling(QlxMemoView* view) noexcept { return view->state->drag_scroll.Active(); }

}  // namespace qlx::memo::memo_view
