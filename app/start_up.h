// The program's start-up sequence, shared by main() and the window tests so that both run the
// same steps in the same order.
#ifndef QLX_APP_START_UP_H_
#define QLX_APP_START_UP_H_

#include "components/application.h"

namespace qlx::app {

/// Every unit's start-up step, the library's first: the local-time offset of listed dates is
/// fixed from the system's zone data, then Unit1 sets its idle prompt. Unit1's ending step is
/// registered with `application`, so it runs after the event loop and before the forms go.
void InitializeUnits(components::TApplication& application);

/// Starts the program up to a running event loop: the units, the title "Quellix", the
/// application's initialisation (its icon) and the main window `qlxForm1`, still hidden. Throws
/// what a step throws; the caller hands that to the application's error handling.
void StartApplication(components::TApplication& application);

}  // namespace qlx::app

#endif  // QLX_APP_START_UP_H_
