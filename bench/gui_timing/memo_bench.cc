// The GUI List and Copy on the real main window, timed as the user sees them:
//   memo_bench FOLDER        (bench/memo_bench.sh builds and runs it)
// lists FOLDER with Scan Sub-folders, "Files and Folders" and all three options ticked, and
// prints, on one line: the seconds from the List click until "Listing Complete" is up with the
// window painted behind it; the CPU seconds spent after that until the event loop is idle; the
// seconds from the Copy click until "Copy Complete" is up (the clipboard owns the text by then);
// the listing's bytes and lines; the peak resident memory (VmHWM) once the listing is shown, and
// at the end (Copy may add one copy of the text).
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/start_up.h"
#include "ui/unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  }
  return "?";
}

/// Waits from a timeout inside the dialog's own loop for the box titled `title`, lets every
/// window finish painting, notes the time and presses OK.
struct BoxWatch {
  const char* title;
  Clock::time_point shown{};
  double cpu_at_shown = 0;
  bool seen = false;

  static gboolean Poll(gpointer data) {
    auto* self = static_cast<BoxWatch*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* cell = windows; cell != nullptr; cell = cell->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(cell->data));
      if (title != nullptr && std::string(title) == self->title &&
          gtk_widget_get_mapped(GTK_WIDGET(cell->data))) {
        found = GTK_WIDGET(cell->data);
      }
    }
    g_list_free(windows);
    if (found == nullptr) return TRUE;
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_display_get_default());
    self->shown = Clock::now();
    self->cpu_at_shown = CpuSeconds();
    self->seen = true;
    gtk_dialog_response(GTK_DIALOG(found), GTK_RESPONSE_OK);
    return FALSE;
  }
};

/// Runs the loop until nothing has been pending for a while; background work (a text view's
/// layout of every line) keeps idle sources pending until it is done.
void RunUntilIdle() {
  int quiet = 0;
  for (auto start = Clock::now(); quiet < 20 && Clock::now() - start < std::chrono::minutes(5);) {
    if (gtk_events_pending()) {
      gtk_main_iteration_do(FALSE);
      quiet = 0;
    } else {
      ++quiet;
      g_usleep(10000);
    }
  }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "usage: memo_bench FOLDER (needs an X display)\n");
    return 2;
  }
  using namespace qlx;
  components::TApplication app;
  qlx::app::StartApplication(app);
  ui::TqlxForm1& form = *ui::qlxForm1;
  app.MainForm()->Show();
  RunUntilIdle();
  form.qlxDirectoryEdit1.SetDirectory(argv[1]);
  form.qlxComboBox1.SetItemIndex(2);
  form.qlxCheckBox1.SetChecked(true);
  for (int i = 0; i < 3; ++i) form.qlxCheckGroup2.SetChecked(i, true);
  RunUntilIdle();

  BoxWatch listed{"Listing Complete"};
  g_timeout_add(5, &BoxWatch::Poll, &listed);
  Clock::time_point clicked = Clock::now();
  form.qlxList.Click();
  RunUntilIdle();
  double cpu_after = CpuSeconds() - listed.cpu_at_shown;
  // Before anything here copies the text.
  std::string peak_listing = PeakResident();
  std::string text = form.qlxMemo1.Text();
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';

  BoxWatch copied{"Copy Complete"};
  g_timeout_add(5, &BoxWatch::Poll, &copied);
  Clock::time_point copy_clicked = Clock::now();
  form.qlxCopy.Click();
  RunUntilIdle();

  const std::size_t bytes = text.size();
  text.clear();
  text.shrink_to_fit();
  std::printf("list_to_painted_s=%.3f cpu_after_s=%.3f copy_s=%.3f bytes=%zu lines=%zu "
              "vmhwm_listing=%s vmhwm_end=%s\n",
              listed.seen ? Seconds(listed.shown - clicked) : -1.0, cpu_after,
              copied.seen ? Seconds(copied.shown - copy_clicked) : -1.0, bytes, lines,
              peak_listing.c_str(), PeakResident().c_str());
  return 0;
}
