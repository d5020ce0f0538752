#include "components/busy_pointer.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "components/form.h"

namespace qlx::components {

TBusyPointer::TBusyPointer(TForm& form) {
  GdkWindow* window = gtk_widget_get_window(form.Handle());
  if (window == nullptr) return;
  GdkScreen* screen = gdk_window_get_screen(window);
  GdkDisplay* display = gdk_screen_get_display(screen);
  GdkCursor* watch = gdk_cursor_new_for_display(display, GDK_WATCH);
  GdkWindowAttr attributes{};
  attributes.wclass = GDK_INPUT_ONLY;
  attributes.window_type = GDK_WINDOW_CHILD;
  // As large as the screen: the window manager may enlarge the window while the work runs.
  attributes.width = gdk_screen_get_width(screen);
  attributes.height = gdk_screen_get_height(screen);
  // It asks for no events: the server hands them on to the form's window, as without it.
  attributes.event_mask = 0;
  cover_.reset(gdk_window_new(window, &attributes, GDK_WA_X | GDK_WA_Y));
  gdk_window_ensure_native(cover_.get());
  // GDK gives every window's pointer to the top-level window alone, and only as it handles the
  // pointer's moves, which it does not while the work runs: the cover's own X window gets the
  // watch from the server instead, wherever the pointer is now or goes.
  XDefineCursor(GDK_WINDOW_XDISPLAY(cover_.get()), GDK_WINDOW_XID(cover_.get()),
                gdk_x11_cursor_get_xcursor(watch));
  gdk_cursor_unref(watch);
  gdk_window_show(cover_.get());
  gdk_display_flush(display);
}

TBusyPointer::~TBusyPointer() = default;

void TBusyPointer::CoverDestroy::operator()(GdkWindow* cover) const noexcept {
  GdkDisplay* display = gdk_window_get_display(cover);
  gdk_window_destroy(cover);
  // The form's own pointer shows again at once, before whatever comes next (a message box).
  gdk_display_flush(display);
}

}  // namespace qlx::components
