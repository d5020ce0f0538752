#include "components/application.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "components/dialogs.h"
#include "components/form.h"
#include "components/memory_reserve.h"
#include "components/valid_utf8.h"
#include "glib_support/glib_ptr.h"
#include "glib_support/guard.h"
#include "icon/ico_reader.h"
#include "memo/clipboard.h"

namespace qlx::components {
namespace {

TApplication* current_application = nullptr;

std::string MessageOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown failure";
  }
}

// A message as GTK can show it. Messages that are not UTF-8 come from the system in its 8-bit
// character set: converted from it where that can be done, repaired otherwise.
std::string ToUtf8(std::string_view text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return std::string(text);
  }
  glib_support::GCharPtr converted(
      g_locale_to_utf8(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr));
  if (!converted) {
    converted.reset(g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "ISO-8859-1",
                              nullptr, nullptr, nullptr));
  }
  if (!converted) return ValidUtf8(text);
  return converted.get();
}

void ReleaseMouseCapture() {
  // A failure in a button's press handler leaves the button's grab in place; without releasing
  // it the dialog could not be answered with the mouse.
  while (GtkWidget* grab = gtk_grab_get_current()) gtk_grab_remove(grab);
  if (GdkDisplay* display = gdk_display_get_default()) {
    gdk_display_pointer_ungrab(display, GDK_CURRENT_TIME);
  }
}

}  // namespace

bool StartToolkit(int* argc, char*** argv) {
  if (gtk_init_check(argc, argv)) return true;
  const char* display = gdk_get_display_arg_name();
  if (display == nullptr) display = g_getenv("DISPLAY");
  std::fprintf(stderr, "%s: cannot open display: %s\n", g_get_prgname(),
               display != nullptr ? display : "");
  return false;
}

TApplication::TApplication() {
  if (current_application != nullptr) {
    throw std::logic_error("a second application object");
  }
  current_application = this;
  // Held from now on, for the error dialog.
  ErrorDialogReserve().Take();
  // From now on the callbacks' guard hands its failures to the error dialog.
  glib_support::SetFailureHandler(&TApplication::HandleFailure);
}

TApplication::~TApplication() {
  RunExitProcs();
  forms_.clear();
  main_form_ = nullptr;
  current_application = nullptr;
}

TApplication* TApplication::Current() noexcept { return current_application; }

void TApplication::HandleFailure(std::exception_ptr failure) noexcept {
  if (current_application != nullptr) {
    current_application->HandleException(failure);
    return;
  }
  try {
    std::fprintf(stderr, "%s: %s\n", g_get_prgname(), ToUtf8(MessageOf(failure)).c_str());
  } catch (...) {
    std::fputs("unhandled failure\n", stderr);
  }
}

void TApplication::Initialize() {
  const std::string icon_file = LoadResourceText(std::string(kResourceRoot) + "MAINICON");
  const std::vector<icon::IcoEntry> entries = icon::ReadIcoDirectory(icon_file);
  // The window manager wants one image per size; of each size the deepest is the best.
  std::vector<int> sizes;
  for (const icon::IcoEntry& entry : entries) {
    if (entry.width == entry.height &&
        std::find(sizes.begin(), sizes.end(), entry.width) == sizes.end()) {
      sizes.push_back(entry.width);
    }
  }
  std::vector<glib_support::GObjectPtr<GdkPixbuf>> images;
  for (int size : sizes) {
    images.push_back(icon::DecodeIcoImage(icon_file, entries[*icon::DeepestOfSize(entries, size)]));
  }
  GList* list = nullptr;
  for (const auto& image : images) list = g_list_append(list, image.get());
  glib_support::GListPtr owned_list(list);
  gtk_window_set_default_icon_list(owned_list.get());
  initialized_ = true;
}

void TApplication::Adopt(TForm* form) {
  forms_.emplace_back(form);
  if (main_form_ == nullptr) {
    main_form_ = form;
    form->close_main_ = [](TApplication& application) { application.Terminate(); };
  }
}

void TApplication::FormDeleter::operator()(TForm* form) const noexcept {
  void* storage = dynamic_cast<void*>(form);
  form->~TForm();
  ::operator delete(storage);
}

void TApplication::Run() {
  if (main_form_ != nullptr) main_form_->Show();
  if (!terminated_) gtk_main();
  if (memo::clipboard::Offering() &&
      gdk_display_supports_clipboard_persistence(gdk_display_get_default())) {
    // Handing a large listing to the clipboard manager takes seconds: the user does not wait on
    // a window that no longer answers. It goes now; the process ends once the manager has the
    // text.
    for (auto& form : forms_) gtk_widget_hide(form->Handle());
    gdk_flush();
    memo::clipboard::HandOver();
  }
}

void TApplication::Terminate() {
  terminated_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

int TApplication::MessageBox(std::string_view text, std::string_view title, int flags) {
  for (auto& form : forms_) form->FlushControls();
  GtkWindow* parent = nullptr;
  if (main_form_ != nullptr && gtk_widget_get_visible(main_form_->Handle())) {
    parent = GTK_WINDOW(main_form_->Handle());
  }
  return RunMessageDialog(parent, text, title, flags);
}

std::string TApplication::ErrorDialogText(std::string_view message) {
  std::string text = ToUtf8(message);
  if (!text.empty() && text.back() != '.') text += '.';
  return text + "\r\r" + "Press OK to ignore and risk data corruption." + "\r" +
         "Press Cancel to kill the program.";
}

void TApplication::HandleException(std::exception_ptr failure) noexcept {
  if (handling_exception_) Halt(0);
  handling_exception_ = true;
  // Memory may have run out: what was held back is what the message and the dialog are made
  // of.
  ErrorDialogReserve().Release();
  try {
    ReleaseMouseCapture();
    std::string message = MessageOf(failure);
    std::fprintf(stderr, "%s: %s\n", g_get_prgname(), ToUtf8(message).c_str());
    if (!capture_exceptions_) Halt(kEscapedFailureStatus);
    if (initialized_ && !terminated_ && !no_more_error_messages_) {
      std::string text = ErrorDialogText(message);
      // The dialog breaks lines at line feeds; the carriage returns of the text mean the same.
      for (char& c : text) {
        if (c == '\r') c = '\n';
      }
      if (MessageBox(text, title_, MB_OKCANCEL | MB_ICONERROR) != IDOK) {
        no_more_error_messages_ = true;
        Halt(0);
      }
    }
  } catch (...) {
    Halt(0);
  }
  handling_exception_ = false;
  ErrorDialogReserve().Take();
}

void TApplication::AddExitProc(std::function<void()> step) {
  exit_procs_.push_back(std::move(step));
}

void TApplication::RunExitProcs() noexcept {
  while (!exit_procs_.empty()) {
    std::function<void()> step = std::move(exit_procs_.back());
    exit_procs_.pop_back();
    try {
      step();
    } catch (...) {
      // The program is ending; a failing step must not keep the others from running.
    }
  }
}

void TApplication::Halt(int status) noexcept {
  if (halting_) _exit(status);
  halting_ = true;
  RunExitProcs();
  forms_.clear();
  main_form_ = nullptr;
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace qlx::components
