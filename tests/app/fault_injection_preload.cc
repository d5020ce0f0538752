// Loaded into the real quellix with LD_PRELOAD by the exit-status tests, to make start-up fail
// where no user action could: QLX_INJECT_FAULT=form makes the form description fail to load
// (after the application is initialised), QLX_INJECT_FAULT=icon makes the icon fail to decode
// (before), and QLX_INJECT_FAULT=nospace makes writes to files fail as on a full disk. Without
// the variable every call goes to GTK and the C library unchanged.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// A file's first few bytes are written, then the disk is full: a save leaves a part-written new
// file to be taken away again. Pipes, sockets and terminals are left alone.
ssize_t write(int fd, const void* data, size_t size) {
  using Real = ssize_t (*)(int, const void*, size_t);
  static const Real real = Next<Real>("write");
  struct stat status;
  if (Injected("nospace") && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    if (lseek(fd, 0, SEEK_CUR) != 0) {
      errno = ENOSPC;
      return -1;
    }
    size = std::min<size_t>(size, 4);
  }
  return real(fd, data, size);
}

}  // extern "C"
