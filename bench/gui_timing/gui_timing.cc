// gui_timing: times List and Copy on the real main window, in-process, under an X server.
//
//   gui_timing FOLDER
//
// Lists FOLDER with Files and Folders, Scan Sub-folders and every option ticked, as a user who
// wants everything would, then copies the listing. Prints, as one line each:
//   list_to_dialog   from the click on List to the "Listing Complete" box mapped
//   list_painted     ... until the window behind it has drawn the end of the listing
//   copy_to_dialog   from the click on Copy to the "Copy Complete" box mapped
//   layout_idle      from Copy's box answered until the memo's background layout has finished
//   lines, bytes, peak_rss_kib (VmHWM after each step)
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/start_up.h"
#include "glib_support/timeout_source.h"
#include "ui/unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void Drain() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Answers the box titled `title` as soon as it is mapped, noting when that was and when the
// window behind it had finished drawing.
struct Answer {
  const char* title;
  Clock::time_point mapped{};
  Clock::time_point painted{};
  bool done = false;
  static constexpr std::chrono::milliseconds kPollDelay{1};

  // @return the time until the next look, or kStop once answered.
  std::chrono::milliseconds Poll() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* cell = windows; cell != nullptr; cell = cell->next) {
      const char* title = gtk_window_get_title(GTK_WINDOW(cell->data));
      if (GTK_IS_DIALOG(cell->data) && title != nullptr && std::strcmp(title, this->title) == 0 &&
          gtk_widget_get_mapped(GTK_WIDGET(cell->data))) {
        dialog = GTK_WIDGET(cell->data);
      }
    }
    g_list_free(windows);
    if (dialog == nullptr) return kPollDelay;
    mapped = Clock::now();
    // Everything queued so far, the main window's repaint included, then a round trip.
    gdk_window_process_all_updates();
    gdk_display_sync(gdk_display_get_default());
    painted = Clock::now();
    done = true;
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return qlx::glib_support::TimeoutSource::kStop;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc != 2) {
    std::fprintf(stderr, "usage: gui_timing FOLDER (under an X server)\n");
    return 2;
  }
  qlx::components::TApplication app;
  qlx::app::StartApplication(app);
  qlx::ui::TqlxForm1& form = *qlx::ui::qlxForm1;
  form.Show();
  Drain();
  form.qlxDirectoryEdit1.SetDirectory(argv[1]);
  form.qlxComboBox1.SetItemIndex(2);
  form.qlxCheckBox1.SetChecked(true);
  for (int i = 0; i < 3; ++i) form.qlxCheckGroup2.SetChecked(i, true);
  Drain();
  std::printf("start_rss_kib %ld\n", PeakKib());

  Answer listed{"Listing Complete"};
  qlx::glib_support::TimeoutSource poll;
  poll.Start(Answer::kPollDelay, [&] { return listed.Poll(); });
  Clock::time_point click = Clock::now();
  form.qlxList.Click();
  poll.Stop();
  std::printf("list_to_dialog_s %.3f\nlist_painted_s %.3f\n", Seconds(click, listed.mapped),
              Seconds(click, listed.painted));
  std::printf("after_list_peak_rss_kib %ld\n", PeakKib());

  Answer copied{"Copy Complete"};
  poll.Start(Answer::kPollDelay, [&] { return copied.Poll(); });
  click = Clock::now();
  form.qlxCopy.Click();
  poll.Stop();
  Clock::time_point answered = Clock::now();
  std::printf("copy_to_dialog_s %.3f\n", Seconds(click, copied.mapped));
  std::printf("after_copy_peak_rss_kib %ld\n", PeakKib());

  // Whatever the window still does after the box (idle or timed work) counts until it is idle.
  Drain();
  std::printf("layout_idle_s %.3f\n", Seconds(answered, Clock::now()));
  std::string text = form.qlxMemo1.Text();
  long lines = 0;
  for (char c : text) lines += c == '\n';
  std::printf("lines %ld\nbytes %zu\nfinal_peak_rss_kib %ld\n", lines, text.size(), PeakKib());
  return 0;
}
