// The application object: starts and ends the program, runs the event loop, owns the forms,
// shows message boxes and turns failures that escape a handler into the error dialog.
#ifndef QLX_COMPONENTS_APPLICATION_H_
#define QLX_COMPONENTS_APPLICATION_H_

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "components/message_box.h"

namespace qlx::components {

class TForm;

/// The exit status of a process ended by a failure that escaped the program's entry, outside the
/// event loop, or that arrived while failures are not captured.
inline constexpr int kEscapedFailureStatus = 217;

/// Where the program's embedded resources live; the icon is `kResourceRoot` + "MAINICON".
inline constexpr std::string_view kResourceRoot = "/quellix/";

/// Starts the toolkit with the command line (it takes its own options, such as --display, out
/// of it). @return false, after writing the toolkit's "cannot open display" message to standard
/// error, when no windowing system can be reached.
bool StartToolkit(int* argc, char*** argv);

/// The application object; one per process, created after StartToolkit. It owns every form
/// created with CreateForm and destroys them with itself.
class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  /// The living application object, or null.
  static TApplication* Current() noexcept;

  /// Hands a failure to the living application's HandleException; without one it is written to
  /// standard error. Never throws. The first application installs it as the failure handler of
  /// the callbacks' guard (glib_support/guard.h), and it stays installed.
  static void HandleFailure(std::exception_ptr failure) noexcept;

  /// The application's title: the error dialog's window title.
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }

  /// True (the default): a failure escaping an event handler goes to the error dialog instead of
  /// ending the program.
  bool CaptureExceptions() const { return capture_exceptions_; }
  void SetCaptureExceptions(bool capture) { capture_exceptions_ = capture; }

  /// Finishes the toolkit's set-up, sets the program's icon from the embedded resource
  /// "MAINICON" (an ICO) and marks the application as initialised. Throws when the icon cannot
  /// be loaded.
  void Initialize();
  bool Initialized() const { return initialized_; }

  /// Creates a form of type F (constructible from TApplication&). `reference` points at the new
  /// object before its constructor runs, so that code running during construction can already
  /// reach it; it is reset to null when construction fails, and the failure goes on. The first
  /// form created becomes the main form. The application owns the form.
  template <typename F>
  void CreateForm(F*& reference);

  /// The first form created, or null.
  TForm* MainForm() const { return main_form_; }

  /// Shows the main form and runs the event loop until Terminate. When the program's text is
  /// then on the CLIPBOARD and a clipboard manager runs, hides every form and hands the text
  /// over before returning (memo::clipboard::HandOver), so that it outlives the program.
  void Run();

  /// Ends the event loop after the event being handled. Closing the main form calls it.
  void Terminate();
  bool Terminated() const { return terminated_; }

  /// A modal message box titled `title` showing `text` literally (line feeds break lines,
  /// nothing is taken as markup or as a format). `flags`: MB_OK or MB_OKCANCEL, plus
  /// MB_ICONERROR for an error icon instead of the information icon. OK is the default button.
  /// @return IDOK for OK; IDCANCEL for Cancel, Escape or the close box.
  int MessageBox(std::string_view text, std::string_view title, int flags);

  /// Handles a failure that escaped an event handler or the program's entry: shows the error
  /// dialog (or, before Initialize, writes the message to standard error). Returns when the
  /// user chose OK; ends the process with status 0 when the user chose Cancel, and at once with
  /// status 0 when a failure arrives while one is being handled. The memory the dialog is built
  /// with is held back (ErrorDialogReserve) and given back here first, so that
  /// a command that failed because memory ran out is still reported.
  void HandleException(std::exception_ptr failure) noexcept;

  /// Registers a step of the program's ending; steps run in the reverse order of registration,
  /// before the forms are destroyed, also when the process ends from the error dialog.
  void AddExitProc(std::function<void()> step);

  /// Runs the exit steps, destroys the forms and ends the process with `status`.
  [[noreturn]] void Halt(int status) noexcept;

  /// The text the error dialog shows for a failure message: "." appended when missing, 8-bit
  /// text converted to UTF-8, and the two questions added after an empty line.
  static std::string ErrorDialogText(std::string_view message);

 private:
  struct FormDeleter {
    void operator()(TForm* form) const noexcept;
  };

  void Adopt(TForm* form);
  void RunExitProcs() noexcept;

  std::string title_;
  bool capture_exceptions_ = true;
  bool initialized_ = false;
  bool terminated_ = false;
  bool handling_exception_ = false;
  bool no_more_error_messages_ = false;
  bool halting_ = false;
  TForm* main_form_ = nullptr;
  std::vector<std::unique_ptr<TForm, FormDeleter>> forms_;
  std::vector<std::function<void()>> exit_procs_;
};

template <typename F>
void TApplication::CreateForm(F*& reference) {
  // Room for the new form first: once built, adopting it must not fail.
  forms_.reserve(forms_.size() + 1);
  void* storage = ::operator new(sizeof(F));
  reference = static_cast<F*>(storage);
  try {
    ::new (storage) F(*this);
  } catch (...) {
    reference = nullptr;
    ::operator delete(storage);
    throw;
  }
  Adopt(reference);
}

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_APPLICATION_H_
