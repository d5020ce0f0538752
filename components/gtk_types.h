// Names of the GTK types that component headers mention, without pulling GTK's headers into the
// units that only use the components.
#ifndef QLX_COMPONENTS_GTK_TYPES_H_
#define QLX_COMPONENTS_GTK_TYPES_H_

extern "C" {
typedef struct _GObject GObject;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkBuilder GtkBuilder;
// GTK 2's windows are drawables.
typedef struct _GdkDrawable GdkWindow;
}

#endif  // QLX_COMPONENTS_GTK_TYPES_H_
