/*
 * Builds a window from a GtkBuilder description and connects its widgets to control objects and
 * named handlers. The constructor loads the description and takes charge of the window; each
 * TControl then finds its widget by id and enters itself in controls_. BindHandlers belongs after
 * the controls are created, because it looks up each signal's sender in that map while connecting.
 * Scaling and flushing walk the same map, so they too reach only the controls registered by then.
 */
#include "components/form.h"

#include <gtk/gtk.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "components/memory_reserve.h"
#include "glib_support/glib_ptr.h"
#include "glib_support/signals.h"

namespace qlx::components {

std::string LoadResourceText(std::string_view path) {
  std::string name(path);
  glib_support::GErrorPtr error;
  glib_support::GBytesPtr bytes(g_resources_lookup_data(name.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE,
                                                        glib_support::ErrorSlot(error)));
  if (!bytes) {
    throw std::runtime_error("the resource " + name +
                             " is missing: " + (error ? error->message : "?"));
  }
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // Copied with its explicit length, so zero bytes survive and the text outlives the GBytes
  // released on return.
  return std::string(data, size);
}

void SetFocusChain(GtkWidget* container, std::span<GtkWidget* const> children) {
  GList* chain = nullptr;
  // Prepending and reversing once keeps this linear, as appending would walk the list for each
  // child. GTK copies the chain, so the list is freed here.
  for (GtkWidget* child : children) chain = g_list_prepend(chain, child);
  glib_support::GListPtr owned(g_list_reverse(chain));
  gtk_container_set_focus_chain(GTK_CONTAINER(container), owned.get());
}

TControl::TControl(TForm& owner, std::string_view name)
    : owner_(owner), name_(name), widget_(nullptr) {
  GObject* object = owner.FindObject(name);
  if (!GTK_IS_WIDGET(object)) {
    throw std::runtime_error("the form description's \"" + name_ + "\" is no widget");
  }
  widget_ = GTK_WIDGET(object);
  // Comes after widget_ is set, since the map is keyed by Handle(). The derived class is not
  // constructed yet, so Register may store the address but not call virtual methods.
  owner.Register(*this);
}

TForm::TForm(TApplication& owner, std::string_view description, std::string_view window_name)
    : application_(owner), builder_(gtk_builder_new()) {
  glib_support::GErrorPtr error;
  if (gtk_builder_add_from_string(builder_.get(), description.data(), description.size(),
                                  glib_support::ErrorSlot(error)) == 0) {
    throw std::runtime_error(std::string("the form description does not load: ") +
                             (error ? error->message : "?"));
  }
  GObject* window = FindObject(window_name);
  if (!GTK_IS_WINDOW(window)) {
    throw std::runtime_error("the form description's \"" + std::string(window_name) +
                             "\" is no window");
  }
  window_ = GTK_WIDGET(window);
  // From here on the window is ours to destroy, also when the rest of construction fails.
  try {
    glib_support::ConnectSignal(window_, "delete-event", [this](std::span<const GValue>) {
      Close();
      // The window stays: closing only ends the application or hides the window.
      return true;
    });
    // Runs after GTK's own "realize" handling, which creates the GdkWindow; before it,
    // ApplyBorderIcons would find none and do nothing.
    glib_support::ConnectSignal(
        window_, "realize",
        [this](std::span<const GValue>) {
          ApplyBorderIcons();
          return false;
        },
        true);
  } catch (...) {
    gtk_widget_destroy(window_);
    throw;
  }
}

TForm::~TForm() {
  // The layout goes first because its callback uses caption_font_; both work on window_, so they
  // end before it is destroyed.
  density_layout_.reset();
  caption_font_.reset();
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

GObject* TForm::FindObject(std::string_view name) const {
  std::string id(name);
  GObject* object = gtk_builder_get_object(builder_.get(), id.c_str());
  if (object == nullptr) {
    throw std::runtime_error("the form description has no \"" + id + "\"");
  }
  return object;
}

void TForm::Register(TControl& control) { controls_[G_OBJECT(control.Handle())] = &control; }

TObject* TForm::SenderOf(GObject* object) {
  auto found = controls_.find(object);
  // An object without a registered control, such as the window itself, reports the form as its
  // sender.
  return found != controls_.end() ? static_cast<TObject*>(found->second) : this;
}

void TForm::BindHandlers(std::span<const THandlerEntry> table) {
  struct Binding {
    TForm* form;
    std::span<const THandlerEntry> table;
    std::exception_ptr failure;
  } binding{this, table, nullptr};

  // GTK calls back from C: failures are kept and thrown once it has returned.
  GtkBuilderConnectFunc connect = [](GtkBuilder*, GObject* object, const gchar* signal_name,
                                     const gchar* handler_name, GObject*, GConnectFlags flags,
                                     gpointer data) {
    auto& b = *static_cast<Binding*>(data);
    // After the first failure the remaining signals are skipped; those already connected stay
    // connected.
    if (b.failure) return;
    try {
      const THandlerEntry* entry = nullptr;
      for (const THandlerEntry& candidate : b.table) {
        // The search does not stop at a match, so the last of several entries with the same name
        // wins.
        if (candidate.name == handler_name) entry = &candidate;
      }
      if (entry == nullptr) {
        throw std::runtime_error(std::string("the form description names an unknown handler \"") +
                                 handler_name + "\"");
      }
      // Sender and handler are looked up now and copied into the closure, so the table need not
      // outlive this call, but the control must outlive the connection.
      TObject* sender = b.form->SenderOf(object);
      TNotifyEvent handler = entry->handler;
      glib_support::ConnectSignal(
          object, signal_name,
          [handler, sender](std::span<const GValue>) {
            // A command may fail for want of memory: the error dialog's reserve is in place
            // before it starts (taken again if the last failure used it).
            ErrorDialogReserve().Take();
            handler(sender);
            // Event signals go on to the widget's own handling (a button still lights up).
            return false;
          },
          (flags & G_CONNECT_AFTER) != 0);
    } catch (...) {
      b.failure = std::current_exception();
    }
  };
  gtk_builder_connect_signals_full(builder_.get(), connect, &binding);
  if (binding.failure) std::rethrow_exception(binding.failure);
}

void TForm::SetPosition(int left, int top) { gtk_window_move(GTK_WINDOW(window_), left, top); }

void TForm::SetBorderIcons(unsigned icons) {
  border_icons_ = icons;
  // Before the window is realized the choice is only stored; the "realize" handler applies it
  // later.
  if (gtk_widget_get_realized(window_)) ApplyBorderIcons();
}

void TForm::ApplyBorderIcons() {
  GdkWindow* window = gtk_widget_get_window(window_);
  if (window == nullptr) return;
  // Resizing, moving and closing are granted whatever the icons say. With biSystemMenu and
  // biMinimize set, for example, the menu and minimize button are added while maximizing is left
  // out.
  unsigned functions = GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  unsigned decorations = GDK_DECOR_BORDER | GDK_DECOR_RESIZEH | GDK_DECOR_TITLE;
  if ((border_icons_ & biSystemMenu) != 0) decorations |= GDK_DECOR_MENU;
  if ((border_icons_ & biMinimize) != 0) {
    functions |= GDK_FUNC_MINIMIZE;
    decorations |= GDK_DECOR_MINIMIZE;
  }
  if ((border_icons_ & biMaximize) != 0) {
    functions |= GDK_FUNC_MAXIMIZE;
    decorations |= GDK_DECOR_MAXIMIZE;
  }
  gdk_window_set_functions(window, static_cast<GdkWMFunction>(functions));
  gdk_window_set_decorations(window, static_cast<GdkWMDecoration>(decorations));
}

void TForm::SetTabOrder(std::initializer_list<TControl*> controls) {
  if (controls.size() == 0) return;
  // A focus chain belongs to one container, so the first control's parent sets the rule for the
  // rest. A mismatch throws before the chain is touched, which keeps the previous order.
  GtkWidget* parent = gtk_widget_get_parent((*controls.begin())->Handle());
  std::vector<GtkWidget*> chain;
  for (TControl* control : controls) {
    if (gtk_widget_get_parent(control->Handle()) != parent) {
      throw std::invalid_argument("tab order: \"" + control->Name() +
                                  "\" sits elsewhere than the others");
    }
    chain.push_back(control->Handle());
  }
  SetFocusChain(parent, chain);
}

void TForm::FitCaptions(const std::vector<TCaptionBox>& captions) {
  // Assignment alone would build the new object while the old one still works on the same window.
  caption_font_.reset();
  caption_font_ = std::make_unique<TCaptionFont>(window_, captions, LayoutScale());
}

void TForm::ScaleWithDensity(std::string_view client_name, TControl* bottom_bar) {
  GtkWidget* client = GTK_WIDGET(FindObject(client_name));
  density_layout_.reset();
  // The captions are fitted again once the boxes they must fit have their new size.
  GtkWidget* bar = bottom_bar != nullptr ? bottom_bar->Handle() : nullptr;
  // The constructor already draws and calls back, before density_layout_ is assigned, so the
  // callback relies on the scale it is handed.
  density_layout_ = std::make_unique<TDensityLayout>(
      window_, client, bar, [this](TDensityLayout::Change change, double scale) {
        for (auto& [object, control] : controls_) control->LayoutScaled(scale);
        if (!caption_font_) return;
        // At 10 points, going from 96 to 110 dpi gives 1.15, rounded down to 1: the factor stays
        // and the captions are only refitted. At 144 dpi it becomes 1.5, if the monitor has room,
        // and the captions take the new scale.
        if (change == TDensityLayout::Change::kScale) {
          caption_font_->SetScale(scale);
        } else {
          caption_font_->Fit();
        }
      });
}

void TForm::Show() { gtk_widget_show(window_); }

void TForm::Close() {
  // Neither branch destroys the window, so a form hidden here can be shown again with Show.
  if (close_main_ != nullptr) {
    close_main_(application_);
  } else {
    gtk_widget_hide(window_);
  }
}

void TForm::FlushControls() noexcept {
  // An exception escaping a control's Flush would end the program through std::terminate, so
  // overrides must deal with their own failures.
  for (auto& [object, control] : controls_) control->Flush();
}

}  // namespace qlx::components
