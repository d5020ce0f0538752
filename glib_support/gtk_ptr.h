// Owning pointers for the GTK and Pango handles that are no GObject references: a widget that
// is destroyed rather than unreferenced, and a font description. Apart from glib_ptr.h so that
// code using only GLib (the icon cutter) does not need GTK's headers.
#ifndef QLX_GLIB_SUPPORT_GTK_PTR_H_
#define QLX_GLIB_SUPPORT_GTK_PTR_H_

#include <gtk/gtk.h>

#include <memory>

namespace qlx::glib_support {

/// Destroys a top-level widget such as a dialog.
struct WidgetDestroy {
  void operator()(GtkWidget* widget) const noexcept { gtk_widget_destroy(widget); }
};

/// Owns a top-level widget until it is destroyed.
using WidgetPtr = std::unique_ptr<GtkWidget, WidgetDestroy>;

struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const noexcept {
    pango_font_description_free(description);
  }
};

/// Owns a Pango font description.
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

}  // namespace qlx::glib_support

#endif  // QLX_GLIB_SUPPORT_GTK_PTR_H_
