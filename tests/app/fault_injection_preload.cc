// Loaded into the real quellix with LD_PRELOAD by the exit-status tests, to make start-up fail
// where no user action could: QLX_INJECT_FAULT=form makes the form description fail to load
// (after the application is initialised), QLX_INJECT_FAULT=icon makes the icon fail to decode
// (before). Without the variable every call goes to GTK unchanged.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include <cstring>

namespace {

bool Injected(const char* stage) {
  const char* fault = g_getenv("QLX_INJECT_FAULT");
  return fault != nullptr && std::strcmp(fault, stage) == 0;
}

GQuark FaultQuark() { return g_quark_from_static_string("qlx-injected-fault"); }

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

guint gtk_builder_add_from_string(GtkBuilder* builder, const gchar* buffer, gsize length,
                                  GError** error) {
  if (Injected("form")) {
    g_set_error(error, FaultQuark(), 1, "injected failure while building the window");
    return 0;
  }
  using Real = guint (*)(GtkBuilder*, const gchar*, gsize, GError**);
  return Next<Real>("gtk_builder_add_from_string")(builder, buffer, length, error);
}

GdkPixbufLoader* gdk_pixbuf_loader_new_with_type(const char* image_type, GError** error) {
  if (Injected("icon")) {
    g_set_error(error, FaultQuark(), 2, "injected failure while loading the icon");
    return nullptr;
  }
  using Real = GdkPixbufLoader* (*)(const char*, GError**);
  return Next<Real>("gdk_pixbuf_loader_new_with_type")(image_type, error);
}

}  // extern "C"
