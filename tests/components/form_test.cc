// Forms built from a description: handler binding by name, and what a broken description does.
#include "components/form.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <stdexcept>
#include <string>

#include "components/application.h"
#include "components/controls.h"
#include "tests/components/gui_test_support.h"

namespace qlx::components {
namespace {

// Names three handlers on two buttons, "onEnter" being for an event signal and not a plain click.
// Binding needs an entry for each of the three, and the tests below rely on "client" being no
// window and "first" being no label.
constexpr const char* kTwoButtons = R"(<interface>
  <object class="GtkWindow" id="window">
    <child>
      <object class="GtkFixed" id="client">
        <property name="visible">True</property>
        <child>
          <object class="GtkButton" id="first">
            <property name="label">First</property>
            <property name="visible">True</property>
            <signal name="clicked" handler="onFirst"/>
            <signal name="enter-notify-event" handler="onEnter"/>
          </object>
        </child>
        <child>
          <object class="GtkButton" id="second">
            <property name="label">Second</property>
            <property name="visible">True</property>
            <signal name="clicked" handler="onSecond"/>
          </object>
        </child>
      </object>
    </child>
  </object>
</interface>)";

class FormTest : public ::testing::Test {
 protected:
  TApplication app;
};

// The handlers take only a sender, whatever arguments the signal has, and the sender must be the
// TButton object made for the widget. The second button is clicked first, so the recorded order
// follows the clicks and not the order of the table.
TEST_F(FormTest, HandlersAreBoundByNameWithTheirSender) {
  TForm form(app, kTwoButtons, "window");
  TButton first(form, "first");
  TButton second(form, "second");
  std::vector<std::pair<std::string, TObject*>> calls;
  const THandlerEntry table[] = {
      {"onFirst", [&](TObject* sender) { calls.emplace_back("onFirst", sender); }},
      {"onSecond", [&](TObject* sender) { calls.emplace_back("onSecond", sender); }},
      {"onEnter", [&](TObject* sender) { calls.emplace_back("onEnter", sender); }},
  };
  form.BindHandlers(table);
  second.Click();
  first.Click();
  GdkEvent* event = gdk_event_new(GDK_ENTER_NOTIFY);
  // Starts as TRUE, so the later check passes only if the emission wrote FALSE. A TRUE result
  // would mean that the bound handler had ended the event's handling.
  gboolean stopped = TRUE;
  g_signal_emit_by_name(first.Handle(), "enter-notify-event", event, &stopped);
  gdk_event_free(event);
  EXPECT_FALSE(stopped) << "the button's own handling of the crossing must still run";
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ("onSecond", calls[0].first);
  EXPECT_EQ(&second, calls[0].second);
  EXPECT_EQ("onFirst", calls[1].first);
  EXPECT_EQ(&first, calls[1].second);
  EXPECT_EQ("onEnter", calls[2].first);
  EXPECT_EQ(&first, calls[2].second);
}

// The table lacks "onSecond", which the description asks for. Binding must throw and name the
// absent handler, so that a misspelt name shows up at once and not as a dead button.
TEST_F(FormTest, AnUnknownHandlerNameFailsTheBinding) {
  TForm form(app, kTwoButtons, "window");
  const THandlerEntry table[] = {
      {"onFirst", [](TObject*) {}},
      {"onEnter", [](TObject*) {}},
  };
  try {
    form.BindHandlers(table);
    FAIL() << "binding succeeded without onSecond";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("\"onSecond\"")) << e.what();
  }
}

TEST_F(FormTest, BrokenDescriptionsFailConstruction) {
  struct Case {
    const char* name;
    // Construction is wrapped in a function so that it happens inside the loop's try block and not
    // while the table is being filled.
    std::function<void()> build;
    const char* message_part;
  };
  // The first three cases fail in the form's constructor. In the last two the form is built and
  // the control's constructor throws, so unwinding also destroys a complete form. The message
  // parts tell the causes apart, as all of them throw the same type.
  const Case cases[] = {
      {"not XML", [&] { TForm form(app, "<interface><object class=></interface>", "window"); },
       "does not load"},
      {"no such window", [&] { TForm form(app, kTwoButtons, "missing"); }, "\"missing\""},
      {"not a window", [&] { TForm form(app, kTwoButtons, "client"); }, "is no window"},
      {"no such control",
       [&] {
         TForm form(app, kTwoButtons, "window");
         TButton button(form, "third");
       },
       "\"third\""},
      {"control of the wrong kind",
       [&] {
         TForm form(app, kTwoButtons, "window");
         TLabel label(form, "first");
       },
       "is no label"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.build();
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message_part)) << e.what();
    }
  }
}

TEST_F(FormTest, TabOrderNeedsControlsOfOneParent) {
  // "outer" sits directly in the fixed container and "inner" in a frame inside it, so the two
  // buttons have different parents and cannot share one tab order.
  constexpr const char* kNested = R"(<interface>
    <object class="GtkWindow" id="window"><child><object class="GtkFixed" id="client">
      <child><object class="GtkButton" id="outer"/></child>
      <child><object class="GtkFrame" id="frame">
        <child><object class="GtkButton" id="inner"/></child></object></child>
    </object></child></object></interface>)";
  TForm form(app, kNested, "window");
  TButton outer(form, "outer");
  TButton inner(form, "inner");
  EXPECT_THROW(form.SetTabOrder({&outer, &inner}), std::invalid_argument);
}

TEST_F(FormTest, ACaptionNeedsABoxToFit) {
  TForm form(app, kTwoButtons, "window");
  TButton first(form, "first");
  // The description gives the button no fixed size: without a box there is nothing to fit.
  EXPECT_THROW(form.FitCaptions({{&first}}), std::invalid_argument);
  // The same button is accepted once a width and a height are given, so the rejected call before
  // it leaves the form usable. The caption font is then available from the form.
  form.FitCaptions({{&first, 200, 40}});
  ASSERT_NE(nullptr, form.CaptionFont());
  EXPECT_TRUE(form.CaptionFont()->AtDesktopSize()) << "\"First\" fits 200 by 40 as it is";
}

}  // namespace
}  // namespace qlx::components
