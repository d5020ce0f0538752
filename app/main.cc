// Quellix 2's entry: starts the toolkit and the application, creates the main window, runs the
// event loop and ends the process with its exit status.
#include <cstdlib>
#include <exception>

#include "components/application.h"
#include "listing/local_time.h"
#include "ui/unit1.h"

namespace {

// The status of a failure that escaped the entry outside the event loop.
constexpr int kEscapedFailureStatus = 217;

}  // namespace

int main(int argc, char* argv[]) {
  using qlx::components::TApplication;
  // Without a reachable display the toolkit has said why; nothing else has started.
  if (!qlx::components::StartToolkit(&argc, &argv)) return EXIT_FAILURE;

  int status = EXIT_SUCCESS;
  try {
    TApplication Application;
    // Ending runs in the reverse order of starting: Unit1 lets go of its text before the
    // application object takes the window and its controls down with it.
    Application.AddExitProc(qlx::ui::FinalizeUnit1);
    try {
      qlx::listing::InitLocalOffset();
      qlx::ui::InitializeUnit1();

      Application.SetTitle("Quellix");
      Application.Initialize();
      Application.CreateForm(qlx::ui::qlxForm1);
      Application.Run();
    } catch (...) {
      // Before Initialize this goes to standard error, afterwards to the error dialog; Cancel
      // there ends the process from inside with status 0.
      Application.HandleException(std::current_exception());
      status = kEscapedFailureStatus;
    }
  } catch (...) {
    // The application object itself could not be made: nothing to show a dialog with.
    TApplication::HandleFailure(std::current_exception());
    status = kEscapedFailureStatus;
  }
  qlx::ui::qlxForm1 = nullptr;
  return status;
}
