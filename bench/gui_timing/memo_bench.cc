// The GUI List and Copy on the real main window, timed as the user sees them:
//   memo_bench FOLDER [ROUNDS]        (bench/memo_bench.sh builds and runs it)
// lists FOLDER with Scan Sub-folders, "Files and Folders" and all three options ticked (none with
// MEMO_BENCH_NAMES_ONLY set), then
// copies, ROUNDS times (default 1) in one process, and prints one line a round: the seconds from
// the List click until "Listing Complete" is up with the window painted behind it, and the CPU
// seconds the process spent meanwhile; the CPU seconds spent after that until the event loop is
// idle; the seconds from the Copy click until
// "Copy Complete" is up (the clipboard owns the text by then); the CPU seconds after that until
// idle; the memo's lines and characters; the peak resident memory (VmHWM) once the listing is
// shown and after Copy. Nothing here copies the listing, so the peak is the program's own.
// WARM_MEMORY_MB=N: right before each List, writes N MB of fresh memory and gives it back (then
// resets the peak), so that the listing's text lands on pages the machine has just backed. On a
// virtual machine that hands idle memory back to its host, the first write to such memory costs
// far more than the program's own work on it; this separates the two.
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/start_up.h"
#include "memo/memo_view.h"
#include "ui/unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

/// VmHWM in kB.
long PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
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

/// Runs the loop until nothing has been pending for a while, so that any work the window left for
/// idle time is counted.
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

void WarmMemory() {
  const char* megabytes = std::getenv("WARM_MEMORY_MB");
  if (megabytes == nullptr) return;
  const std::size_t bytes = std::size_t(std::atol(megabytes)) << 20;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return;
  madvise(block, bytes, MADV_HUGEPAGE);
  std::memset(block, 1, bytes);
  munmap(block, bytes);
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || !gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "usage: memo_bench FOLDER [ROUNDS] (needs an X display)\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 1;
  using namespace qlx;
  ui::InitializeUnit1();
  components::TApplication app;
  app.SetTitle("Quellix");
  app.Initialize();
  app.CreateForm(ui::qlxForm1);
  ui::TqlxForm1& form = *ui::qlxForm1;
  app.MainForm()->Show();
  RunUntilIdle();
  form.qlxDirectoryEdit1.SetDirectory(argv[1]);
  form.qlxComboBox1.SetItemIndex(2);
  form.qlxCheckBox1.SetChecked(true);
  // MEMO_BENCH_NAMES_ONLY: the window as it starts, no option ticked: names only.
  const bool names_only = std::getenv("MEMO_BENCH_NAMES_ONLY") != nullptr;
  for (int i = 0; i < 3; ++i) form.qlxCheckGroup2.SetChecked(i, !names_only);
  RunUntilIdle();

  for (int round = 1; round <= rounds; ++round) {
    BoxWatch listed{"Listing Complete"};
    g_timeout_add(5, &BoxWatch::Poll, &listed);
    WarmMemory();
    Clock::time_point clicked = Clock::now();
    const double cpu_at_click = CpuSeconds();
    form.qlxList.Click();
    RunUntilIdle();
    double cpu_after_list = CpuSeconds() - listed.cpu_at_shown;
    const long peak_listing = PeakResident();
    QlxMemoView* view = form.qlxMemo1.View();
    const std::size_t lines = memo::memo_view::LineCount(view) - 1;
    const std::size_t chars = memo::memo_view::CharCount(view);

    BoxWatch copied{"Copy Complete"};
    g_timeout_add(5, &BoxWatch::Poll, &copied);
    Clock::time_point copy_clicked = Clock::now();
    form.qlxCopy.Click();
    RunUntilIdle();
    double cpu_after_copy = CpuSeconds() - copied.cpu_at_shown;

    std::printf(
        "round=%d list_to_painted_s=%.3f list_cpu_s=%.3f cpu_after_list_s=%.3f copy_s=%.3f "
        "cpu_after_copy_s=%.3f lines=%zu chars=%zu vmhwm_listing_kb=%ld vmhwm_copy_kb=%ld\n",
        round, listed.seen ? Seconds(listed.shown - clicked) : -1.0,
        listed.cpu_at_shown - cpu_at_click, cpu_after_list,
        copied.seen ? Seconds(copied.shown - copy_clicked) : -1.0, cpu_after_copy, lines, chars,
        peak_listing, PeakResident());
    std::fflush(stdout);
  }
  return 0;
}
