// The application object: message boxes, the error dialog and what its answers do, form
// creation, and the icon.
#include "components/application.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "components/controls.h"
#include "components/form.h"
#include "components/memo.h"
#include "components/valid_utf8.h"
#include "glib_support/signals.h"
#include "memo/memo_view.h"
#include "tests/components/gui_test_support.h"

namespace qlx::components {
namespace {

using qlx::testing::ActionButtons;
using qlx::testing::DialogAnswer;
using qlx::testing::FlushEvents;
using qlx::testing::MessageText;
using qlx::testing::PressKey;
using qlx::testing::ResponseOf;

// The ids and the handler name are a contract with ProbeForm, which looks up "probe", "button" and
// "memo" and binds "onPress"; rename them in both places. The window itself has no visible
// property, so it stays hidden until a test shows the form.
constexpr const char* kProbeDescription = R"(<interface>
  <object class="GtkWindow" id="probe">
    <property name="title">Probe</property>
    <child>
      <object class="GtkFixed" id="client">
        <property name="visible">True</property>
        <child>
          <object class="GtkButton" id="button">
            <property name="label">Press</property>
            <property name="visible">True</property>
            <signal name="clicked" handler="onPress"/>
          </object>
        </child>
        <child>
          <object class="GtkScrolledWindow" id="memo">
            <property name="visible">True</property>
            <child><object class="QlxMemoView" id="memoText"><property name="visible">True</property></object></child>
          </object>
        </child>
      </object>
    </child>
  </object>
</interface>)";

/// A form with one button and one memo; pressing the button runs `on_press`.
class ProbeForm : public TForm {
 public:
  explicit ProbeForm(TApplication& owner)
      : TForm(owner, kProbeDescription, "probe"), button(*this, "button"), memo(*this, "memo") {
    // The handler reads on_press at the time of the press, so a test can set it after the form is
    // built. The check matters because calling an empty std::function throws.
    const THandlerEntry table[] = {{"onPress", [this](TObject* sender) {
                                      // The sender is stored before on_press runs, so it is known
                                      // even when on_press throws.
                                      last_sender = sender;
                                      if (on_press) on_press();
                                    }}};
    BindHandlers(table);
  }
  TButton button;
  TMemo memo;
  TObject* last_sender = nullptr;
  std::function<void()> on_press;
};

// Gives each test a fresh application that has not been initialized. Tests that need the error
// dialog or the icon call Initialize themselves, as failures go to standard error before that.
class ApplicationTest : public ::testing::Test {
 protected:
  // CreateForm writes the new form's address into the member, and as the first form created it is
  // also the main form. The pending events are handled before returning, so that tests can send
  // events to the shown window.
  ProbeForm& MakeShownForm() {
    app.CreateForm(form);
    app.MainForm()->Show();
    FlushEvents();
    return *form;
  }

  TApplication app;
  ProbeForm* form = nullptr;
};

TEST_F(ApplicationTest, PlainMessageBoxShowsTextLiterallyWithOneDefaultOk) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "Listing of the selected folder is now complete."},
      {"line feeds", "Unable to locate the selected directory!\n\nPlease choose again."},
      {"format and markup characters", "100% <b>done</b> %s %n &amp;"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer has to be set up before MessageBox is called, because that call returns only
    // after the box has been answered. The callback runs while the box is open, which is why the
    // checks on its widgets are made inside it.
    DialogAnswer answer("Some Title", [&](GtkDialog* dialog) {
      EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
      EXPECT_EQ(c.text, MessageText(dialog));
      // Both variables start with values the test does not accept, so a property that was never
      // read cannot pass by chance.
      gboolean markup = TRUE;
      GtkMessageType type = GTK_MESSAGE_OTHER;
      g_object_get(dialog, "use-markup", &markup, "message-type", &type, nullptr);
      EXPECT_FALSE(markup);
      EXPECT_EQ(GTK_MESSAGE_INFO, type);
      std::vector<GtkWidget*> buttons = ActionButtons(dialog);
      ASSERT_EQ(1u, buttons.size());
      // A stock button's label is its stock id, so the comparison does not depend on the language
      // of the desktop.
      EXPECT_STREQ(GTK_STOCK_OK, gtk_button_get_label(GTK_BUTTON(buttons[0])));
      EXPECT_TRUE(gtk_widget_has_default(buttons[0]));
      gtk_button_clicked(GTK_BUTTON(buttons[0]));
    });
    EXPECT_EQ(IDOK, app.MessageBox(c.text, "Some Title", MB_OK));
    EXPECT_TRUE(answer.Answered());
  }
}

TEST_F(ApplicationTest, MessageBoxIsDismissedByEscapeEnterAndTheCloseBox) {
  struct Case {
    const char* name;
    std::function<void(GtkDialog*)> dismiss;
    int result;
  };
  const Case cases[] = {
      {"Escape", [](GtkDialog* d) { PressKey(GTK_WIDGET(d), GDK_Escape); }, IDCANCEL},
      {"Enter", [](GtkDialog* d) { PressKey(GTK_WIDGET(d), GDK_Return); }, IDOK},
      {"close box",
       [](GtkDialog* d) {
         // A delete event sent through GTK's main dispatcher takes the path of a click on the
         // window's close box. Freeing the event drops a reference to its window, so one is added
         // here; without it the dialog would lose a reference it still needs.
         GdkEvent* event = gdk_event_new(GDK_DELETE);
         event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(d))));
         gtk_main_do_event(event);
         gdk_event_free(event);
       },
       IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogAnswer answer("Dismiss", c.dismiss);
    EXPECT_EQ(c.result, app.MessageBox("text", "Dismiss", MB_OK));
    EXPECT_TRUE(answer.Answered());
    // Remaining events are handled first, so that a window still found afterwards is one that was
    // really left behind.
    FlushEvents();
    EXPECT_EQ(nullptr, qlx::testing::FindToplevel("Dismiss")) << "the dialog stays behind";
  }
}

TEST(ErrorDialogTextTest, AddsTheFinalStopAndTheQuestions) {
  // The text is built with carriage returns, while the test that reads the open dialog finds line
  // feeds in the same places. The conversion therefore happens after ErrorDialogText.
  const std::string questions =
      "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.";
  struct Case {
    const char* name;
    std::string message;
    std::string shown;
  };
  // A stop is added unless the message is empty or already ends with one; other punctuation does
  // not count, so "Why?" becomes "Why?.". A message that is not UTF-8 is read as 8-bit text: the
  // byte 0xe9 turns into the two bytes 0xc3 0xa9.
  const Case cases[] = {
      {"stop added", "Out of memory", "Out of memory."},
      {"stop kept", "Disk full.", "Disk full."},
      {"empty stays empty", "", ""},
      {"ends with other punctuation", "Why?", "Why?."},
      {"format characters literal", "50% %s%n", "50% %s%n."},
      {"UTF-8 kept", "Caf\xc3\xa9", "Caf\xc3\xa9."},
      {"8-bit text converted", "Caf\xe9", "Caf\xc3\xa9."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shown + questions, TApplication::ErrorDialogText(c.message));
  }
}

// What titles, messages and folder names become before GTK shows them: UTF-8 as it is, any
// other bytes repaired in place.
TEST(ValidUtf8Test, KeepsUtf8AndRepairsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::string valid;
  };
  // Unlike the error dialog's text, a stray byte is not converted here: 0xe9 becomes the
  // replacement character, the three bytes 0xef 0xbf 0xbd, and its neighbours stay.
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII", "Choose A Folder", "Choose A Folder"},
      {"UTF-8 kept", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"a Latin-1 byte", "x\xe9y", "x\xef\xbf\xbdy"},
      {"a stray byte at the end", "bad-\xff", "bad-\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.valid, ValidUtf8(c.text));
  }
}

// Initialize has to come before HandleException, or no dialog would open. The title set on the
// application is also the dialog's title, and DialogAnswer finds the dialog by it.
TEST_F(ApplicationTest, ErrorDialogHasTitleTextErrorIconAndOkCancel) {
  app.SetTitle("Quellix");
  app.Initialize();
  DialogAnswer answer("Quellix", [](GtkDialog* dialog) {
    EXPECT_EQ(
        "Disk on fire.\n\nPress OK to ignore and risk data corruption.\n"
        "Press Cancel to kill the program.",
        MessageText(dialog));
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(dialog, "message-type", &type, nullptr);
    EXPECT_EQ(GTK_MESSAGE_ERROR, type);
    std::vector<GtkWidget*> buttons = ActionButtons(dialog);
    ASSERT_EQ(2u, buttons.size());
    GtkWidget* ok = nullptr;
    GtkWidget* cancel = nullptr;
    // The buttons are told apart by their response and not by position, so the test holds for
    // either button order.
    for (GtkWidget* button : buttons) {
      if (ResponseOf(dialog, button) == GTK_RESPONSE_OK) ok = button;
      if (ResponseOf(dialog, button) == GTK_RESPONSE_CANCEL) cancel = button;
    }
    ASSERT_NE(nullptr, ok);
    ASSERT_NE(nullptr, cancel);
    EXPECT_STREQ(GTK_STOCK_OK, gtk_button_get_label(GTK_BUTTON(ok)));
    EXPECT_STREQ(GTK_STOCK_CANCEL, gtk_button_get_label(GTK_BUTTON(cancel)));
    EXPECT_TRUE(gtk_widget_has_default(ok));
    EXPECT_EQ(ok, gtk_window_get_focus(GTK_WINDOW(dialog))) << "Enter must answer OK";
    PressKey(GTK_WIDGET(dialog), GDK_Return);
  });
  app.HandleException(std::make_exception_ptr(std::runtime_error("Disk on fire")));
  EXPECT_TRUE(answer.Answered());
}

// Follows a failure from a button's handler to the dialog and back. Only the first press throws,
// and only one answer is prepared, so a second dialog would have nobody to close it.
TEST_F(ApplicationTest, FailureInHandlerReachesErrorDialogAndOkCarriesOn) {
  app.SetTitle("Quellix");
  app.Initialize();
  ProbeForm& probe = MakeShownForm();
  int presses = 0;
  // The lines are appended before the throw, so that the dialog callback can check that work done
  // before a failure is kept and shown.
  probe.on_press = [&] {
    ++presses;
    for (int i = 0; i < 3; ++i) probe.memo.Append("line " + std::to_string(i));
    if (presses == 1) throw std::bad_alloc();
  };
  DialogAnswer answer("Quellix", [&](GtkDialog* dialog) {
    EXPECT_NE(std::string::npos, MessageText(dialog).find("std::bad_alloc."));
    // What the command did before failing is on screen before the dialog asks.
    EXPECT_EQ(3u * 7, memo::memo_view::CharCount(probe.memo.View()));
    gtk_dialog_response(dialog, GTK_RESPONSE_OK);
  });
  probe.button.Click();
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(&probe.button, probe.last_sender);
  // The window goes on working: the next press runs the handler again, without a dialog.
  probe.button.Click();
  EXPECT_EQ(2, presses);
  // Both presses appended their three lines, so the failed one was not rolled back.
  EXPECT_EQ("line 0\nline 1\nline 2\nline 0\nline 1\nline 2\n", probe.memo.Text());
}

// Initialize is left out on purpose: the failure must be written to standard error, and no window
// with the application's title may appear.
TEST_F(ApplicationTest, BeforeInitializeFailureGoesToStandardErrorOnly) {
  app.SetTitle("Quellix");
  ::testing::internal::CaptureStderr();
  app.HandleException(std::make_exception_ptr(std::runtime_error("early failure")));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("early failure")) << err;
  EXPECT_EQ(nullptr, qlx::testing::FindToplevel("Quellix"));
}

// The answers that end the program; each runs in a child process.
void FailAndAnswer(std::function<void(GtkDialog*)> answer) {
  TApplication app;
  app.SetTitle("Quellix");
  app.Initialize();
  // EXPECT_EXIT matches its pattern against the child's standard error, so the exit procedure
  // leaves its mark there.
  app.AddExitProc([] { std::fputs("exit procedures ran\n", stderr); });
  DialogAnswer answering("Quellix", std::move(answer));
  app.HandleException(std::make_exception_ptr(std::runtime_error("broken")));
  std::fputs("carried on\n", stderr);
  // Reached only when HandleException returns. Status 3 keeps that outcome apart from the status 0
  // with which the dialog's other answers end the program.
  std::exit(3);
}

// Each statement runs in its own child process, so ending the program there does not stop the test
// run. The status and the exit procedure's output are both required: a bare exit with 0 would not
// pass.
TEST(ErrorDialogEndTest, CancelEscapeAndCloseEndTheProgramWithStatusZero) {
  EXPECT_EXIT(FailAndAnswer([](GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_CANCEL); }),
              ::testing::ExitedWithCode(0), "exit procedures ran");
  EXPECT_EXIT(FailAndAnswer([](GtkDialog* d) { PressKey(GTK_WIDGET(d), GDK_Escape); }),
              ::testing::ExitedWithCode(0), "exit procedures ran");
  EXPECT_EXIT(
      FailAndAnswer([](GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_DELETE_EVENT); }),
      ::testing::ExitedWithCode(0), "exit procedures ran");
}

TEST(ErrorDialogEndTest, OkReturnsToTheCaller) {
  EXPECT_EXIT(FailAndAnswer([](GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_OK); }),
              ::testing::ExitedWithCode(3), "carried on");
}

TEST(ErrorDialogEndTest, FailureWhileTheDialogIsShownEndsAtOnceWithZero) {
  EXPECT_EXIT(FailAndAnswer([](GtkDialog* d) {
                // A handler that fails while the error dialog waits for its answer.
                GtkWidget* button = ActionButtons(d)[0];
                // The second failure is raised from a signal handler inside the dialog's own wait,
                // while HandleException is still busy with the first. The expected result is the
                // end of the program, without another question.
                glib_support::ConnectSignal(button, "enter-notify-event",
                                            [](std::span<const GValue>) -> bool {
                                              throw std::runtime_error("second failure");
                                            });
                GdkEvent* event = gdk_event_new(GDK_ENTER_NOTIFY);
                event->crossing.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(button)));
                gtk_widget_event(button, event);
                gdk_event_free(event);
                // Written only if the failing event returns to this callback; it would then show
                // in the child's output.
                std::fputs("still running\n", stderr);
              }),
              ::testing::ExitedWithCode(0), "exit procedures ran");
}

struct SeeingForm;
// Lives outside the test so that the form's constructor can read the very variable that CreateForm
// is filling. The forward declaration above it is needed because the class refers to the variable
// in turn.
SeeingForm* seeing_reference = nullptr;
bool seen_during_construction = false;

/// Records whether the application's reference already pointed at it while it was being built.
struct SeeingForm : ProbeForm {
  explicit SeeingForm(TApplication& owner) : ProbeForm(owner) {
    // True only if the address was stored before the constructor ran, which lets a form's own
    // startup code use the application's reference to it.
    seen_during_construction = seeing_reference == this;
  }
};

TEST_F(ApplicationTest, CreateFormPointsTheReferenceAtTheFormBeforeConstruction) {
  seen_during_construction = false;
  app.CreateForm(seeing_reference);
  EXPECT_TRUE(seen_during_construction);
  EXPECT_EQ(seeing_reference, app.MainForm());
  ProbeForm* second = nullptr;
  app.CreateForm(second);
  EXPECT_NE(nullptr, second);
  EXPECT_EQ(seeing_reference, app.MainForm()) << "the first form created stays the main form";
  // The variable outlives this test's application, so it must not go on pointing at the form.
  seeing_reference = nullptr;
}

TEST_F(ApplicationTest, CreateFormResetsTheReferenceWhenConstructionFails) {
  // The base class is fully built, window included, when the body throws. The base destructor then
  // has to remove that window, which the last check of the test looks for by its title.
  struct FailingForm : TForm {
    explicit FailingForm(TApplication& owner) : TForm(owner, kProbeDescription, "probe") {
      throw std::runtime_error("construction failed");
    }
  };
  FailingForm* failing = nullptr;
  EXPECT_THROW(app.CreateForm(failing), std::runtime_error);
  EXPECT_EQ(nullptr, failing);
  EXPECT_EQ(nullptr, app.MainForm());
  EXPECT_EQ(nullptr, qlx::testing::FindToplevel("Probe"));
}

TEST_F(ApplicationTest, ClosingTheMainFormTerminatesAndKeepsTheWindow) {
  ProbeForm& probe = MakeShownForm();
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // The event takes its own reference to the window, since freeing the event releases one.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(probe.Handle())));
  gtk_main_do_event(event);
  gdk_event_free(event);
  EXPECT_TRUE(app.Terminated());
  // GTK destroys a window whose delete event nobody stops. The form must therefore stop it and
  // only mark the application as terminated.
  EXPECT_TRUE(GTK_IS_WINDOW(probe.Handle()));
  EXPECT_TRUE(gtk_widget_get_visible(probe.Handle()));
}

TEST_F(ApplicationTest, RunReturnsOnceTheMainFormCloses) {
  ProbeForm& probe = MakeShownForm();
  probe.on_press = [&] { probe.Close(); };
  // The click is queued before Run and happens once the main loop is turning, so the form is
  // closed from inside a handler. Returning FALSE removes the callback after one call.
  g_idle_add(
      [](gpointer data) -> gboolean {
        static_cast<ProbeForm*>(data)->button.Click();
        return FALSE;
      },
      &probe);
  app.Run();
  EXPECT_TRUE(app.Terminated());
}

TEST_F(ApplicationTest, InitializeSetsTheIconInThreeSizes) {
  app.Initialize();
  EXPECT_TRUE(app.Initialized());
  GList* icons = gtk_window_get_default_icon_list();
  std::vector<int> sizes;
  for (GList* cell = icons; cell != nullptr; cell = cell->next) {
    GdkPixbuf* icon = GDK_PIXBUF(cell->data);
    EXPECT_EQ(gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon));
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon)) << "the 32-bit image of each size is the best";
    sizes.push_back(gdk_pixbuf_get_width(icon));
  }
  // The list belongs to the caller but the images in it do not, so only the list is freed.
  g_list_free(icons);
  // The order counts as well as the sizes: the largest image comes first.
  EXPECT_EQ((std::vector<int>{48, 32, 16}), sizes);
}

}  // namespace
}  // namespace qlx::components
