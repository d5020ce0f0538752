#include "memo/clipboard.h"

#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "glib_support/glib_ptr.h"
#include "glib_support/gtk_ptr.h"
#include "glib_support/signals.h"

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

}  // namespace

GtkTargetEntry* TextTargets(bool storable, int* count) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(list, gdk_atom_intern_static_string("UTF8_STRING"), 0, kText);
  gtk_target_list_add(list, gdk_atom_intern_static_string("text/plain;charset=utf-8"), 0, kText);
  if (storable) {
    gtk_target_list_add(list, gdk_atom_intern_static_string("SAVE_TARGETS"), 0, kSaveTargets);
  }
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, count);
  gtk_target_list_unref(list);
  return table;
}

void Serve(GtkSelectionData* data, std::string_view text) noexcept {
  const GdkAtom target = gtk_selection_data_get_target(data);
  if (target == gdk_atom_intern_static_string("SAVE_TARGETS")) {
    // The answer the clipboard manager protocol asks for: type NULL, no data.
    gtk_selection_data_set(data, gdk_atom_intern_static_string("NULL"), 32, nullptr, 0);
    return;
  }
  // The length GTK carries is a gint, and GTK adds a terminating NUL to what it holds.
  if (text.size() > std::size_t(G_MAXINT)) return;
  // gtk_selection_data_set and _set_text copy the text with allocations that abort the program
  // when they fail. The copy is made here, where a failure only refuses this request, and handed
  // to GTK, which frees it with g_free once it has sent it.
  auto* bytes = static_cast<guchar*>(g_try_malloc(text.size() + 1));
  if (bytes == nullptr) return;
  if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = 0;
  g_free(data->data);
  data->data = bytes;
  data->length = static_cast<gint>(text.size());
  data->type = target;
  data->format = 8;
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

bool HandOver() {
  if (offered == nullptr) return false;
  GdkDisplay* display = gdk_display_get_default();
  // Without a manager there is nobody to wait for: the text goes with the program.
  if (display == nullptr || !gdk_display_supports_clipboard_persistence(display)) return false;
  const std::chrono::seconds bound = HandOverBound(offered->View().size());

  // Our own request rather than GTK's store at the end of gtk_main: that one gives up after ten
  // seconds, too soon for a large listing, and then trips over its own expired timeout.
  bool answered = false;
  const GdkAtom manager = gdk_atom_intern_static_string("CLIPBOARD_MANAGER");
  glib_support::MainLoopPtr loop(g_main_loop_new(nullptr, FALSE));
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
  GdkAtom forms[] = {gdk_atom_intern_static_string("UTF8_STRING")};
  gdk_display_store_clipboard(display, gtk_widget_get_window(requestor.get()), GDK_CURRENT_TIME,
                              forms, 1);
  struct Wait {
    GMainLoop* loop;
    bool expired = false;
  } wait{loop.get()};
  const guint timeout = g_timeout_add_seconds(
      guint(bound.count()),
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Wait*>(data);
        w->expired = true;
        g_main_loop_quit(w->loop);
        return FALSE;
      },
      &wait);
  g_main_loop_run(loop.get());
  if (!wait.expired) g_source_remove(timeout);
  return answered;
}

}  // namespace qlx::memo::clipboard
