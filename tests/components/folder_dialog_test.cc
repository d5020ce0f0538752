// The select-folder dialog against the file chooser settings that every GTK 2 program shares:
// whatever the user saved there, hidden folders are off when the dialog opens.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "components/dialogs.h"
#include "tests/components/gui_test_support.h"
#include "tests/support/temp_tree.h"

namespace qlx::components {
namespace {

using qlx::testing::DialogAnswer;
using qlx::testing::TempDir;

constexpr const char* kTitle = "Pick A Folder";

// What GTK 2 saves after the user once pressed Ctrl+H in any file chooser.
constexpr const char* kShowHiddenSaved =
    "[Filechooser Settings]\n"
    "LocationMode=path-bar\n"
    "ShowHidden=true\n"
    "ShowSizeColumn=true\n";

// The show-hidden choice in the settings file, "" when the file or the key is missing.
std::string SavedShowHidden(const std::string& settings_file) {
  GKeyFile* file = g_key_file_new();
  std::string value;
  if (g_key_file_load_from_file(file, settings_file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* text = g_key_file_get_value(file, "Filechooser Settings", "ShowHidden", nullptr);
    if (text != nullptr) value = text;
    g_free(text);
  }
  g_key_file_free(file);
  return value;
}

class FolderDialogTest : public ::testing::Test {
 protected:
  // GLib reads XDG_CONFIG_HOME once per process: every test of the suite shares one folder.
  static void SetUpTestSuite() {
    config = new TempDir;
    g_setenv("XDG_CONFIG_HOME", config->path().c_str(), TRUE);
  }
  static void TearDownTestSuite() {
    delete config;
    config = nullptr;
  }

  void SetUp() override {
    // The dialog must see this folder, not the user's own, or the test proves nothing.
    ASSERT_EQ(config->path(), g_get_user_config_dir());
    g_mkdir_with_parents((*config / "gtk-2.0").c_str(), 0755);
    qlx::testing::MakeFile(settings_file, kShowHiddenSaved);
    qlx::testing::MakeFolder(tree / "shown");
    qlx::testing::MakeFolder(tree / ".hidden");
  }

  static TempDir* config;
  TempDir tree;
  const std::string settings_file = *config / "gtk-2.0/gtkfilechooser.ini";
};

TempDir* FolderDialogTest::config = nullptr;

TEST_F(FolderDialogTest, OpensWithHiddenFoldersOffWhateverWasSaved) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("dialog " + std::to_string(round));
    bool shown_hidden = true;
    DialogAnswer answer(kTitle, [&](GtkDialog* dialog) {
      shown_hidden = gtk_file_chooser_get_show_hidden(GTK_FILE_CHOOSER(dialog)) != FALSE;
      gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    });
    EXPECT_EQ(std::nullopt, RunFolderDialog(nullptr, kTitle, tree.path(), ""));
    ASSERT_TRUE(answer.Answered());
    EXPECT_FALSE(shown_hidden);
    EXPECT_EQ("true", SavedShowHidden(settings_file))
        << "the user's saved choice stays for other programs' dialogs";
  }
}

TEST_F(FolderDialogTest, UserMayStillShowHiddenFoldersInside) {
  ASSERT_EQ(0, unlink(settings_file.c_str()));
  bool before = true;
  bool after = false;
  DialogAnswer answer(kTitle, [&](GtkDialog* dialog) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    before = gtk_file_chooser_get_show_hidden(chooser) != FALSE;
    // Ctrl+H goes to the widget that has the focus, as the user's keyboard sends it.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
    qlx::testing::PressKey(focus != nullptr ? focus : GTK_WIDGET(dialog), GDK_h, GDK_CONTROL_MASK);
    after = gtk_file_chooser_get_show_hidden(chooser) != FALSE;
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  });
  EXPECT_EQ(std::nullopt, RunFolderDialog(nullptr, kTitle, tree.path(), ""));
  ASSERT_TRUE(answer.Answered());
  EXPECT_FALSE(before);
  EXPECT_TRUE(after) << "Ctrl+H shows hidden folders";
  EXPECT_EQ("true", SavedShowHidden(settings_file)) << "GTK keeps what the user chose";

  // The next dialog opens without them again.
  bool next = true;
  DialogAnswer next_answer(kTitle, [&](GtkDialog* dialog) {
    next = gtk_file_chooser_get_show_hidden(GTK_FILE_CHOOSER(dialog)) != FALSE;
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
  });
  RunFolderDialog(nullptr, kTitle, tree.path(), "");
  ASSERT_TRUE(next_answer.Answered());
  EXPECT_FALSE(next);
}

}  // namespace
}  // namespace qlx::components
