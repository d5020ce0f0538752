#include "app/start_up.h"

#include "listing/local_offset.h"
#include "ui/unit1.h"

namespace qlx::app {

void InitializeUnits(components::TApplication& application) {
  // Ending runs in the reverse order of starting: Unit1 lets go of its text before the
  // application object takes the window and its controls down with it.
  application.AddExitProc(ui::FinalizeUnit1);
  listing::InitLocalOffset();
  ui::InitializeUnit1();
}

void StartApplication(components::TApplication& application) {
  InitializeUnits(application);
  application.SetTitle("Quellix");
  application.Initialize();
  application.CreateForm(ui::qlxForm1);
}

}  // namespace qlx::app
