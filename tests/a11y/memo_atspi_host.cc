// memo_atspi_host: a window for the screen-reader tests, which read it from another process
// through AT-SPI. It shows the memo's view and, beside it, the read-only GtkTextView that a
// memo is expected to read like, both holding the same text, so that every question can be put
// to both and the answers compared.
//
//   memo_atspi_host TEXT_FILE
//
// TEXT_FILE's lines go into both; the memo's accessible is named "memo", the text view's
// "reference". The program runs until its window is closed or it is killed. Load the
// accessibility bridge with GTK_MODULES=gail:atk-bridge.
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "memo/memo_view.h"

namespace {

GtkWidget* Scrolled(GtkWidget* child) {
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  // The memo's size in the main window.
  gtk_widget_set_size_request(scroller, 530, 263);
  gtk_container_add(GTK_CONTAINER(scroller), child);
  return scroller;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: memo_atspi_host TEXT_FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "memo_atspi_host: cannot read %s\n", argv[1]);
    return 2;
  }
  std::ostringstream whole;
  whole << file.rdbuf();
  const std::string text = whole.str();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Memo Accessibility Host");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* box = gtk_hbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  GtkWidget* memo = qlx_memo_view_new();
  gtk_box_pack_start(GTK_BOX(box), Scrolled(memo), FALSE, FALSE, 0);
  GtkWidget* reference = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(reference), FALSE);
  gtk_box_pack_start(GTK_BOX(box), Scrolled(reference), FALSE, FALSE, 0);

  // Both get the text the way a listing arrives: line by line, each ended by a line feed.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t feed = text.find('\n', start);
    if (feed == std::string::npos) feed = text.size();
    qlx::memo::memo_view::AppendLine(QLX_MEMO_VIEW(memo),
                                     std::string_view(text).substr(start, feed - start));
    start = feed + 1;
  }
  qlx::memo::memo_view::Flush(QLX_MEMO_VIEW(memo));
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(reference)), text.data(),
                           static_cast<gint>(text.size()));

  atk_object_set_name(gtk_widget_get_accessible(memo), "memo");
  atk_object_set_name(gtk_widget_get_accessible(reference), "reference");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
