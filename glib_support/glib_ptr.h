// Owning smart pointers for GLib and GTK objects, so that every reference taken is given back on
// every path, failures included.
#ifndef QLX_GLIB_SUPPORT_GLIB_PTR_H_
#define QLX_GLIB_SUPPORT_GLIB_PTR_H_

#include <glib-object.h>
#include <glib.h>

#include <memory>

namespace qlx::glib_support {

/// Drops one GObject reference.
struct GObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

/// Owns one reference to a GObject of type T (GtkBuilder, GdkPixbuf, GdkPixbufLoader, ...).
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

/// Frees memory that GLib handed out with g_malloc (strings, arrays).
struct GFree {
  void operator()(gpointer memory) const noexcept { g_free(memory); }
};

/// Owns a g_malloc'ed string.
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};

/// Owns a GError; pass `ErrorSlot(ptr)` where GLib wants a GError**.
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};

/// Owns one reference to a GBytes.
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GListFree {
  void operator()(GList* list) const noexcept { g_list_free(list); }
};

/// Owns the cells of a GList, not what they point to.
using GListPtr = std::unique_ptr<GList, GListFree>;

struct MainLoopUnref {
  void operator()(GMainLoop* loop) const noexcept { g_main_loop_unref(loop); }
};

/// Owns one reference to a GMainLoop.
using MainLoopPtr = std::unique_ptr<GMainLoop, MainLoopUnref>;

/// Lets a GLib call that reports through `GError**` fill a GErrorPtr directly.
class ErrorSlot {
 public:
  explicit ErrorSlot(GErrorPtr& owner) : owner_(owner) {}
  ~ErrorSlot() {
    if (raw_ != nullptr) owner_.reset(raw_);
  }
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  operator GError**() { return &raw_; }

 private:
  GErrorPtr& owner_;
  GError* raw_ = nullptr;
};

}  // namespace qlx::glib_support

#endif  // QLX_GLIB_SUPPORT_GLIB_PTR_H_
