// Quellix 2's entry: starts the toolkit and the application, creates the main window, runs the
// event loop and ends the process with its exit status.
#include <cstdlib>
#include <exception>

#include "app/start_up.h"
#include "components/application.h"
#include "ui/unit1.h"

int main(int argc, char* argv[]) {
  using qlx::components::TApplication;
  // Without a reachable display the toolkit has said why; nothing else has started.
  if (!qlx::components::StartToolkit(&argc, &argv)) return EXIT_FAILURE;

  int status = EXIT_SUCCESS;
  try {
    TApplication Application;
    try {
      qlx::app::StartApplication(Application);
      Application.Run();
    } catch (...) {
      // Before Initialize this goes to standard error, afterwards to the error dialog; Cancel
      // there ends the process from inside with status 0.
      Application.HandleException(std::current_exception());
      status = qlx::components::kEscapedFailureStatus;
    }
  } catch (...) {
    // The application object itself could not be made: nothing to show a dialog with.
    TApplication::HandleFailure(std::current_exception());
    status = qlx::components::kEscapedFailureStatus;
  }
  qlx::ui::qlxForm1 = nullptr;
  return status;
}
