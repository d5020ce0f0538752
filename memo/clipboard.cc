#include "memo/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "glib_support/glib_ptr.h"
#include "glib_support/gtk_ptr.h"
#include "glib_support/signals.h"
#include "glib_support/timeout_source.h"

namespace qlx::memo::clipboard {
namespace {

enum TargetInfo : guint { kText, kSaveTargets };

// The share on the CLIPBOARD now, if it is ours; GTK owns it (ClipboardClear frees it).
const MemoText::Share* offered = nullptr;

void ClipboardGet(GtkClipboard*, GtkSelectionData* data, guint, gpointer share) {
  Serve(data, static_cast<const MemoText::Share*>(share)->View());
}

void ClipboardClear(GtkClipboard*, gpointer share) {
  auto* owned = static_cast<MemoText::Share*>(share);
  if (offered == owned) offered = nullptr;
  delete owned;
}

GdkAtom NamedAtom(const char* name) { return gdk_atom_intern_static_string(name); }

// Memory that GTK takes over with the answer (it frees it with g_free), or null when it
// cannot be had: then the request is refused.
struct Bytes {
  glib_support::GCharPtr data;
  std::size_t size = 0;
};

// Hands `bytes` (with room for a NUL after them) to `data` as the answer of `type` and `format`.
// gtk_selection_data_set would copy them again, with an allocation that aborts when it fails.
void Answer(GtkSelectionData* data, Bytes bytes, GdkAtom type, int format) noexcept {
  bytes.data.get()[bytes.size] = 0;
  g_free(data->data);
  data->data = reinterpret_cast<guchar*>(bytes.data.release());
  data->length = static_cast<gint>(bytes.size);
  data->type = type;
  data->format = format;
}

// The text as the older text forms carry it, as GTK has always served them: a carriage return
// (and the line feed after it) becomes a line feed, and control characters other than the tab
// and the line feed are left out. With `latin1`, a character above U+00FF becomes an escape
// such as \u20ac (STRING holds Latin-1 only); otherwise characters stay UTF-8. Two passes, so
// that the memory is taken at once or not at all. `text` is valid UTF-8.
Bytes Sanitized(std::string_view text, bool latin1) noexcept {
  auto each = [&](auto&& put) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      if (*p == '\r') {
        ++p;
        if (p < end && *p == '\n') ++p;
        put("\n", 1);
        continue;
      }
      const char* next = g_utf8_next_char(p);
      const gunichar ch = g_utf8_get_char(p);
      const bool control = (ch < 0x20 && ch != '\t' && ch != '\n') || (ch >= 0x7f && ch < 0xa0);
      if (!control) {
        if (!latin1) {
          put(p, std::size_t(next - p));
        } else if (ch <= 0xff) {
          const char byte = static_cast<char>(ch);
          put(&byte, 1);
        } else {
          char escape[11];
          const int length =
              std::snprintf(escape, sizeof escape, ch < 0x10000 ? "\\u%04x" : "\\U%08x", ch);
          put(escape, std::size_t(length));
        }
      }
      p = next;
    }
  };
  std::size_t size = 0;
  each([&](const char*, std::size_t length) { size += length; });
  // The length GTK carries is a gint; escapes make STRING longer than the text.
  if (size > std::size_t(G_MAXINT)) return {};
  Bytes bytes{glib_support::GCharPtr(static_cast<gchar*>(g_try_malloc(size + 1))), size};
  if (!bytes.data) return {};
  char* out = bytes.data.get();
  each([&](const char* from, std::size_t length) {
    std::memcpy(out, from, length);
    out += length;
  });
  *out = 0;
  return bytes;
}

// Whether every character of `text` (UTF-8) has a form in the locale's character set. GTK hands
// compound text only the characters of the locale: under LANG=C a name with "é" is no compound
// text, and TEXT then gets STRING. Converted piece by piece into a buffer of fixed size, since
// only the answer counts.
bool InLocaleCharset(std::string_view text) noexcept {
  const char* charset = nullptr;
  if (g_get_charset(&charset)) return true;  // UTF-8 holds every character
  GIConv convert = g_iconv_open(charset, "UTF-8");
  if (convert == reinterpret_cast<GIConv>(-1)) return false;
  gchar* in = const_cast<gchar*>(text.data());
  gsize in_left = text.size();
  bool whole = true;
  while (in_left > 0) {
    char buffer[4096];
    gchar* out = buffer;
    gsize out_left = sizeof buffer;
    if (g_iconv(convert, &in, &in_left, &out, &out_left) == gsize(-1) && errno != E2BIG) {
      whole = false;
      break;
    }
  }
  g_iconv_close(convert);
  return whole;
}

enum class Compound { kDone, kNotExpressible, kNoMemory };

// Answers with `text` as compound text, through Xlib's text-property conversion (which reports
// a failed allocation, where GDK's converters abort).
Compound ServeCompoundText(GtkSelectionData* data, std::string_view text) noexcept {
  Bytes utf8 = Sanitized(text, /*latin1=*/false);
  if (!utf8.data) return Compound::kNoMemory;
  if (!InLocaleCharset(std::string_view(utf8.data.get(), utf8.size))) {
    return Compound::kNotExpressible;
  }
  GdkDisplay* display = gtk_selection_data_get_display(data);
  if (display == nullptr) display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  char* list[] = {utf8.data.get()};
  XTextProperty property{};
  const int result = Xutf8TextListToTextProperty(xdisplay, list, 1, XCompoundTextStyle, &property);
  utf8.data.reset();
  if (result == XNoMemory) return Compound::kNoMemory;
  // A positive result counts characters that it could not convert.
  if (result != Success) {
    if (property.value != nullptr) XFree(property.value);
    return Compound::kNotExpressible;
  }
  Bytes bytes{glib_support::GCharPtr(static_cast<gchar*>(g_try_malloc(property.nitems + 1))),
              property.nitems};
  if (bytes.data && property.nitems > 0) {
    std::memcpy(bytes.data.get(), property.value, property.nitems);
  }
  if (property.value != nullptr) XFree(property.value);
  if (!bytes.data) return Compound::kNoMemory;
  Answer(data, std::move(bytes), gdk_x11_xatom_to_atom_for_display(display, property.encoding),
         property.format);
  return Compound::kDone;
}

void ServeString(GtkSelectionData* data, std::string_view text) noexcept {
  Bytes latin1 = Sanitized(text, /*latin1=*/true);
  if (latin1.data) Answer(data, std::move(latin1), GDK_TARGET_STRING, 8);
}

}  // namespace

GtkTargetEntry* TextTargets(bool storable, int* count) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  // The order GTK offers text in: the richest form first.
  for (const char* form :
       {"UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8"}) {
    gtk_target_list_add(list, NamedAtom(form), 0, kText);
  }
  if (storable) gtk_target_list_add(list, NamedAtom("SAVE_TARGETS"), 0, kSaveTargets);
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, count);
  gtk_target_list_unref(list);
  return table;
}

void Serve(GtkSelectionData* data, std::string_view text) noexcept {
  const GdkAtom target = gtk_selection_data_get_target(data);
  if (target == NamedAtom("SAVE_TARGETS")) {
    // The answer the clipboard manager protocol asks for: type NULL, no data.
    gtk_selection_data_set(data, NamedAtom("NULL"), 32, nullptr, 0);
    return;
  }
  // The length GTK carries is a gint (and GTK adds a terminating NUL to what it holds).
  if (text.size() > std::size_t(G_MAXINT)) return;
  if (target == GDK_TARGET_STRING) {
    ServeString(data, text);
  } else if (target == NamedAtom("COMPOUND_TEXT")) {
    ServeCompoundText(data, text);
  } else if (target == NamedAtom("TEXT")) {
    // Compound text where it can say the text, as GTK gives; STRING where it cannot.
    if (ServeCompoundText(data, text) == Compound::kNotExpressible) ServeString(data, text);
  } else {
    // UTF8_STRING and text/plain;charset=utf-8: the text's own bytes.
    Bytes bytes{glib_support::GCharPtr(static_cast<gchar*>(g_try_malloc(text.size() + 1))),
                text.size()};
    if (!bytes.data) return;
    if (!text.empty()) std::memcpy(bytes.data.get(), text.data(), text.size());
    Answer(data, std::move(bytes), target, 8);
  }
}

bool Offer(GtkClipboard* clipboard, MemoText::Share share) {
  auto owned = std::make_unique<MemoText::Share>(std::move(share));
  int count = 0;
  GtkTargetEntry* targets = TextTargets(/*storable=*/true, &count);
  bool taken = gtk_clipboard_set_with_data(clipboard, targets, guint(count), ClipboardGet,
                                           ClipboardClear, owned.get()) != FALSE;
  gtk_target_table_free(targets, count);
  if (!taken) return false;
  offered = owned.release();  // ClipboardClear's now
  return true;
}

bool Offering() noexcept { return offered != nullptr; }

std::chrono::seconds HandOverBound(std::size_t bytes) noexcept {
  return std::chrono::seconds(10 + bytes / (std::size_t(4) << 20));
}

namespace {

// The clipboard manager while the program hands the text over: the window that owns
// CLIPBOARD_MANAGER and the windows it asks for the CLIPBOARD from. When one of them is
// destroyed the manager has gone (or given up), and nobody is left to wait for.
class ManagerWatch {
 public:
  ManagerWatch(GdkDisplay* display, GMainLoop* loop) : display_(display), loop_(loop) {
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    clipboard_ = gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD");
    ClientMask(DisplayString(xdisplay));
    owner_ = XGetSelectionOwner(
        xdisplay, gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD_MANAGER"));
    gdk_window_add_filter(nullptr, &ManagerWatch::Filter, this);
    if (owner_ == None || !Watch(owner_)) gone_ = true;
  }
  ~ManagerWatch() { gdk_window_remove_filter(nullptr, &ManagerWatch::Filter, this); }
  ManagerWatch(const ManagerWatch&) = delete;
  ManagerWatch& operator=(const ManagerWatch&) = delete;

  bool Gone() const { return gone_; }

 private:
  // X gives every client a block of ids: the windows of one client share the bits outside the
  // mask. The mask is the server's, told to every connection; Xlib keeps its copy private.
  void ClientMask(const char* display_name) {
    xcb_connection_t* connection = xcb_connect(display_name, nullptr);
    if (xcb_connection_has_error(connection) == 0) {
      id_mask_ = xcb_get_setup(connection)->resource_id_mask;
    }
    xcb_disconnect(connection);
  }

  bool SameClient(Window a, Window b) const {
    return id_mask_ != 0 && (a & ~id_mask_) == (b & ~id_mask_);
  }

  // Asks to hear of `window`'s destruction. @return false when the window is gone already.
  bool Watch(Window window) {
    gdk_error_trap_push();
    XSelectInput(GDK_DISPLAY_XDISPLAY(display_), window, StructureNotifyMask);
    gdk_flush();
    if (gdk_error_trap_pop() != 0) return false;
    watched_.push_back(window);
    return true;
  }

  static GdkFilterReturn Filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<ManagerWatch*>(data);
    const XEvent* event = static_cast<const XEvent*>(native);
    glib_support::RunGuarded([&] { self->Seen(*event); });
    return GDK_FILTER_CONTINUE;
  }

  void Seen(const XEvent& event) {
    if (event.type == SelectionRequest && event.xselectionrequest.selection == clipboard_) {
      const Window requestor = event.xselectionrequest.requestor;
      if (requestor == owner_ || !SameClient(requestor, owner_)) return;
      for (Window w : watched_) {
        if (w == requestor) return;
      }
      if (!Watch(requestor)) End();
    } else if (event.type == DestroyNotify) {
      for (Window w : watched_) {
        if (w == event.xdestroywindow.window) End();
      }
    }
  }

  void End() {
    gone_ = true;
    g_main_loop_quit(loop_);
  }

  GdkDisplay* display_;
  GMainLoop* loop_;
  Atom clipboard_ = None;
  Window owner_ = None;
  unsigned long id_mask_ = 0;
  std::vector<Window> watched_;
  bool gone_ = false;
};

}  // namespace

bool HandOver() {
  if (offered == nullptr) return false;
  GdkDisplay* display = gdk_display_get_default();
  // Without a manager there is nobody to wait for: the text goes with the program.
  if (display == nullptr || !gdk_display_supports_clipboard_persistence(display)) return false;
  const std::chrono::seconds bound = HandOverBound(offered->View().size());

  // Our own request rather than GTK's store at the end of gtk_main: that one gives up after ten
  // seconds, too soon for a large listing, and then trips over its own expired timeout.
  bool answered = false;
  const GdkAtom manager = NamedAtom("CLIPBOARD_MANAGER");
  glib_support::MainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
  // Watched from before the request on: a manager that goes while it fetches the text ends
  // the wait at once instead of at the bound.
  ManagerWatch watch(display, loop.get());
  if (watch.Gone()) return false;
  glib_support::WidgetPtr requestor(gtk_invisible_new());
  gtk_widget_realize(requestor.get());
  glib_support::ConnectSignal(
      requestor.get(), "selection-notify-event", [&](std::span<const GValue> params) {
        const auto* event = static_cast<const GdkEventSelection*>(g_value_get_boxed(&params[1]));
        if (event->selection == manager) {
          answered = true;
          g_main_loop_quit(loop.get());
        }
        return false;
      });
  GdkAtom forms[] = {NamedAtom("UTF8_STRING")};
  gdk_display_store_clipboard(display, gtk_widget_get_window(requestor.get()), GDK_CURRENT_TIME,
                              forms, 1);
  glib_support::TimeoutSource bound_reached;
  bound_reached.StartSeconds(bound, [&] {
    g_main_loop_quit(loop.get());
    return glib_support::TimeoutSource::kStop;
  });
  g_main_loop_run(loop.get());
  return answered;
}

}  // namespace qlx::memo::clipboard
