// The main window as the user meets it: built from the embedded description, shown under the
// test's X server and driven with real events.
#include "ui/unit1.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "components/density.h"
#include "memo/memo_view.h"
#include "tests/components/gui_test_support.h"
#include "tests/support/temp_tree.h"
#include "tests/ui/command_test_support.h"
#include "ui/listing_inputs.h"

namespace qlx::ui {
namespace {

using qlx::testing::AllocationOf;
using qlx::testing::Box;
using qlx::testing::DialogAnswer;
using qlx::testing::FlushEvents;
using qlx::testing::PressKey;
using qlx::testing::ToString;

// Checks the main window built from its embedded description: where controls lie, their starting
// state, focus order, hints, the folder dialog, and how the layout scales with text density. The
// window tests reach the form that the base fixture provides, act on it with synthesized events or
// direct calls, flush the event queue where needed, and then read the result back from GTK or from
// the control. Several tests change state step by step, so the order of rows in their tables
// matters. The scale-rule tests need no window and call the layout functions directly with
// numbers.
class Unit1Test : public testing::CommandTest {
 protected:
  // Looks a widget up by its id in the form description, so ids such as qlxForm1Client work next
  // to the controls' own names.
  GtkWidget* Widget(const char* name) { return GTK_WIDGET(form->FindObject(name)); }
  GtkWindow* Window() { return GTK_WINDOW(form->Handle()); }

  // A resize is only a request to the window system; the new allocations are there once its events
  // have been handled, hence the flush.
  void ResizeTo(int width, int height) {
    gtk_window_resize(Window(), width, height);
    FlushEvents();
  }
};

TEST_F(Unit1Test, EveryControlSitsWhereTheLayoutPutsIt) {
  struct Case {
    const char* name;
    Box box;
  };
  // Boxes are left, top, width and height in pixels. Neighbours touch without overlap: the
  // directory field ends at 75 + 235 = 310, where its folder button starts.
  const Case cases[] = {
      {"qlxMemo1", {0, 115, 530, 263}},
      {"qlxDirectoryEdit1", {75, 10, 235, 27}},
      {"qlxDirectoryEdit1Button", {310, 10, 30, 27}},
      {"qlxList", {360, 10, 75, 25}},
      {"qlxCopy", {448, 10, 75, 25}},
      {"qlxAbout", {360, 40, 75, 25}},
      {"qlxQuit", {448, 40, 75, 25}},
      {"qlxCheckGroup2", {10, 72, 505, 35}},
      {"qlxComboBox1", {75, 42, 150, 27}},
      {"qlxCheckBox1", {232, 48, 122, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GtkWidget* widget = Widget(c.name);
    EXPECT_TRUE(gtk_widget_get_mapped(widget));
    EXPECT_EQ(ToString(c.box), ToString(AllocationOf(widget)));
  }
  Box client = AllocationOf(Widget("qlxForm1Client"));
  EXPECT_EQ(ToString({0, 0, 530, 400}), ToString(client));
}

TEST_F(Unit1Test, LabelsTakeTheSizeOfTheirCaptionAtTheirDesignedPlace) {
  struct Case {
    const char* name;
    int left, top;
  };
  for (Case c : {Case{"qlxLabel1", 10, 13}, Case{"qlxLabel2", 10, 45}}) {
    SCOPED_TRACE(c.name);
    GtkWidget* label = Widget(c.name);
    EXPECT_TRUE(gtk_widget_get_mapped(label));
    // The caption's own extent in the label's bold font: all of it must be shown.
    int text_width = 0;
    int text_height = 0;
    pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(label)), &text_width, &text_height);
    GtkRequisition natural;
    gtk_widget_size_request(label, &natural);
    EXPECT_GE(natural.width, text_width);
    EXPECT_GE(natural.height, text_height);
    // Only the place is fixed by the design. The size is whatever the label asks for, so the check
    // holds with another font.
    EXPECT_EQ(ToString({c.left, c.top, natural.width, natural.height}),
              ToString(AllocationOf(label)));
  }
}

TEST_F(Unit1Test, StatusBarLiesAlongTheBottomAtItsNaturalHeight) {
  GtkWidget* bar = form->qlxStatusBar.Handle();
  GtkRequisition natural;
  gtk_widget_size_request(bar, &natural);
  // The bar's top is derived from its own height: a bar 22 pixels high starts at 378, which is
  // also where the memo ends (115 + 263).
  EXPECT_EQ(ToString({0, 400 - natural.height, 530, natural.height}), ToString(AllocationOf(bar)));
  EXPECT_FALSE(gtk_statusbar_get_has_resize_grip(GTK_STATUSBAR(bar)));
}

TEST_F(Unit1Test, WindowSettings) {
  EXPECT_STREQ("Quellix 2", gtk_window_get_title(Window()));
  int left = 0;
  int top = 0;
  gtk_window_get_position(Window(), &left, &top);
  EXPECT_EQ(50, left);
  EXPECT_EQ(50, top);
  int width = 0;
  int height = 0;
  gtk_window_get_size(Window(), &width, &height);
  EXPECT_EQ(530, width);
  EXPECT_EQ(400, height);
  EXPECT_TRUE(gtk_window_get_resizable(Window()));
  EXPECT_EQ(GDK_WINDOW_TYPE_HINT_NORMAL, gtk_window_get_type_hint(Window()));
  EXPECT_EQ(nullptr, gtk_window_get_default_widget(Window())) << "no default button";
  EXPECT_EQ(form->qlxDirectoryEdit1.Handle(), gtk_window_get_focus(Window()));
}

TEST_F(Unit1Test, WindowManagerHintsOfferNoMaximize) {
  // What the window manager reads: the Motif hints' functions and decorations.
  GdkWindow* window = gtk_widget_get_window(form->Handle());
  GdkAtom hints_atom = gdk_atom_intern("_MOTIF_WM_HINTS", FALSE);
  GdkAtom type = GDK_NONE;
  int format = 0;
  int length = 0;
  guchar* data = nullptr;
  // Five 32-bit items, asked for in bytes; GDK hands format-32 items back as longs.
  ASSERT_TRUE(gdk_property_get(window, hints_atom, hints_atom, 0, 5 * 4, FALSE, &type, &format,
                               &length, &data));
  ASSERT_EQ(32, format);
  // The length counts bytes of longs as GDK returns them, so three items take 24 bytes where a
  // long has 8. Only the flags, functions and decorations are read.
  ASSERT_GE(length, static_cast<int>(3 * sizeof(long)));
  const long* hints = reinterpret_cast<const long*>(data);
  enum : long { kFunctions = 1, kDecorations = 2 };
  enum : long {
    kFuncAll = 1,
    kFuncResize = 2,
    kFuncMove = 4,
    kFuncMinimize = 8,
    kFuncMaximize = 16,
    kFuncClose = 32
  };
  enum : long { kDecorAll = 1, kDecorMenu = 16, kDecorMinimize = 32, kDecorMaximize = 64 };
  // The flag bits tell the window manager which of the following items to honour; without them the
  // functions and decorations would be ignored.
  EXPECT_EQ(kFunctions | kDecorations, hints[0] & (kFunctions | kDecorations));
  long functions = hints[1];
  long decorations = hints[2];
  // The items were copied out above because hints points into this block.
  g_free(data);
  // In Motif hints the "all" bit reverses the others: with it set, they name what is taken away.
  // It must be clear for the exact list below to mean what is allowed, here 2 + 4 + 8 + 32 = 46.
  EXPECT_EQ(0, functions & (kFuncAll | kFuncMaximize));
  EXPECT_EQ(kFuncResize | kFuncMove | kFuncMinimize | kFuncClose, functions);
  EXPECT_EQ(0, decorations & (kDecorAll | kDecorMaximize));
  EXPECT_EQ(kDecorMenu | kDecorMinimize, decorations & (kDecorMenu | kDecorMinimize));
}

TEST_F(Unit1Test, ControlsStartInTheirDesignedState) {
  EXPECT_EQ("", form->qlxDirectoryEdit1.Directory());
  EXPECT_EQ(kShowFilesItem, form->qlxComboBox1.ItemIndex());
  EXPECT_EQ("Files", form->qlxComboBox1.Text());
  // Filling by constant keeps the check independent of the items' order. A constant outside 0 to 2
  // throws, and two equal ones leave an empty entry that fails the comparison.
  std::vector<std::string> show_items(3);
  show_items.at(kShowFilesItem) = "Files";
  show_items.at(kShowFoldersItem) = "Folders";
  show_items.at(kShowFilesAndFoldersItem) = "Files and Folders";
  EXPECT_EQ(show_items, form->qlxComboBox1.Items());
  EXPECT_EQ("Scan Sub-folders", form->qlxCheckBox1.Caption());
  EXPECT_FALSE(form->qlxCheckBox1.Checked());
  EXPECT_EQ("Additional Options", form->qlxCheckGroup2.Caption());
  ASSERT_EQ(3, form->qlxCheckGroup2.Count());
  const struct {
    int item;
    const char* caption;
  } items[] = {{kShowFullPathItem, "Show Full Path"},
               {kShowFileSizeItem, "Show File Size"},
               {kShowModificationDateItem, "Show Modification Date"}};
  for (const auto& item : items) {
    SCOPED_TRACE(item.caption);
    EXPECT_EQ(item.caption, form->qlxCheckGroup2.Item(item.item));
    EXPECT_FALSE(form->qlxCheckGroup2.Checked(item.item));
    EXPECT_TRUE(form->qlxCheckGroup2.ItemEnabled(item.item));
  }
  EXPECT_EQ("", form->qlxMemo1.Text());
  EXPECT_EQ("Please choose a directory to list", form->qlxStatusBar.SimpleText());
  EXPECT_EQ("List", form->qlxList.Caption());
  EXPECT_EQ("Copy", form->qlxCopy.Caption());
  EXPECT_EQ("About", form->qlxAbout.Caption());
  EXPECT_EQ("Quit", form->qlxQuit.Caption());
  EXPECT_EQ("Directory:", form->qlxLabel1.Caption());
  EXPECT_EQ("Show:", form->qlxLabel2.Caption());
}

TEST_F(Unit1Test, ControlSettings) {
  for (const char* name : {"qlxLabel1", "qlxLabel2"}) {
    SCOPED_TRACE(name);
    PangoAttrList* attributes = gtk_label_get_attributes(GTK_LABEL(Widget(name)));
    ASSERT_NE(nullptr, attributes);
    // The iterator starts at the list's first range. It must be destroyed, while the attributes it
    // returns still belong to the list.
    PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
    auto* weight = reinterpret_cast<PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT));
    ASSERT_NE(nullptr, weight);
    EXPECT_EQ(PANGO_WEIGHT_BOLD, weight->value);
    EXPECT_EQ(nullptr, pango_attr_iterator_get(it, PANGO_ATTR_SIZE)) << "only the weight differs";
    pango_attr_iterator_destroy(it);
  }
  GtkWidget* memo = GTK_WIDGET(form->qlxMemo1.View());
  EXPECT_TRUE(gtk_widget_get_can_focus(memo)) << "a click must be able to focus it";
  // Read-only: typing, deleting and pasting into the focused memo change nothing.
  form->qlxMemo1.Append("kept");
  // A memo without the focus could ignore the keys for that reason alone, and the read-only check
  // would prove nothing.
  gtk_widget_grab_focus(memo);
  FlushEvents();
  qlx::testing::TypeText(memo, "x y");
  for (guint key : {GDK_BackSpace, GDK_Delete, GDK_Return}) qlx::testing::PressKey(memo, key);
  qlx::testing::PressKey(memo, GDK_v, GDK_CONTROL_MASK);
  EXPECT_EQ("kept\n", form->qlxMemo1.Text());
  // No wrap: a line wider than the memo stays one line and brings the horizontal scroll bar.
  form->qlxMemo1.Append(std::string(300, 'w'));
  FlushEvents();
  GtkWidget* hbar =
      gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(form->qlxMemo1.Handle()));
  EXPECT_TRUE(hbar != nullptr && gtk_widget_get_visible(hbar));
  // "kept", the 300 letters and the empty line after the last line feed make three.
  EXPECT_EQ(3u, memo::memo_view::LineCount(form->qlxMemo1.View()));
  form->qlxMemo1.Clear();
  FlushEvents();
  // Both start at a value other than the expected one, so a call that filled in nothing would fail
  // the checks.
  GtkPolicyType horizontal = GTK_POLICY_ALWAYS;
  GtkPolicyType vertical = GTK_POLICY_ALWAYS;
  gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(form->qlxMemo1.Handle()), &horizontal,
                                 &vertical);
  EXPECT_EQ(GTK_POLICY_AUTOMATIC, horizontal);
  EXPECT_EQ(GTK_POLICY_AUTOMATIC, vertical);

  GtkWidget* folder_button = form->qlxDirectoryEdit1.ButtonHandle();
  EXPECT_FALSE(gtk_widget_get_can_focus(folder_button));
  GtkWidget* image = gtk_bin_get_child(GTK_BIN(folder_button));
  ASSERT_TRUE(GTK_IS_IMAGE(image));
  gchar* stock = nullptr;
  gtk_image_get_stock(GTK_IMAGE(image), &stock, nullptr);
  EXPECT_STREQ(GTK_STOCK_DIRECTORY, stock);
  EXPECT_EQ(0, gtk_entry_get_max_length(GTK_ENTRY(form->qlxDirectoryEdit1.Handle())));
  EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(form->qlxComboBox1.EntryHandle())));

  // No control has a hint text, no button can become the default.
  GList* all = nullptr;
  // An explicit stack replaces recursion here: a widget is taken off, checked, and its children
  // are put on. gtk_container_get_children leaves out a container's internal children, so those
  // are not visited.
  std::vector<GtkWidget*> pending{form->Handle()};
  while (!pending.empty()) {
    GtkWidget* widget = pending.back();
    pending.pop_back();
    SCOPED_TRACE(gtk_buildable_get_name(GTK_BUILDABLE(widget)) != nullptr
                     ? gtk_buildable_get_name(GTK_BUILDABLE(widget))
                     : G_OBJECT_TYPE_NAME(widget));
    EXPECT_FALSE(gtk_widget_get_has_tooltip(widget));
    EXPECT_FALSE(gtk_widget_get_can_default(widget));
    if (GTK_IS_CONTAINER(widget)) {
      all = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* cell = all; cell != nullptr; cell = cell->next) {
        pending.push_back(GTK_WIDGET(cell->data));
      }
      g_list_free(all);
    }
  }
}

TEST_F(Unit1Test, AccessibleNames) {
  struct Case {
    GtkWidget* widget;
    const char* name;
  };
  // The folder button shows only an image, so assistive tools need this name to have something to
  // announce for it.
  const Case cases[] = {
      {form->qlxDirectoryEdit1.ButtonHandle(), "Select folder"},
      {GTK_WIDGET(form->qlxMemo1.View()), "Listing"},
      {form->qlxComboBox1.Handle(), "Show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.name, atk_object_get_name(gtk_widget_get_accessible(c.widget)));
  }
}

TEST_F(Unit1Test, TabWalksTheDesignedOrderAndWrapsAround) {
  // The focus starts in the directory field, so that field comes last and closes the circle after
  // ten presses. The memo and the folder button are absent: the button takes no focus, and the
  // memo can take it but is no stop for Tab.
  std::vector<GtkWidget*> order = {
      form->qlxList.Handle(),
      form->qlxCopy.Handle(),
      form->qlxAbout.Handle(),
      form->qlxQuit.Handle(),
      form->qlxCheckGroup2.ItemHandle(0),
      form->qlxCheckGroup2.ItemHandle(1),
      form->qlxCheckGroup2.ItemHandle(2),
      form->qlxComboBox1.EntryHandle(),
      form->qlxCheckBox1.Handle(),
      form->qlxDirectoryEdit1.Handle(),
  };
  ASSERT_EQ(form->qlxDirectoryEdit1.Handle(), gtk_window_get_focus(Window()));
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE("Tab " + std::to_string(i + 1));
    PressKey(form->Handle(), GDK_Tab);
    GtkWidget* focus = gtk_window_get_focus(Window());
    EXPECT_EQ(order[i], focus) << "focus on "
                               << (focus != nullptr ? G_OBJECT_TYPE_NAME(focus) : "nothing");
  }
}

TEST_F(Unit1Test, EnterAndEscapeStartNothing) {
  int clicks = 0;
  for (components::TButton* button :
       {&form->qlxList, &form->qlxCopy, &form->qlxAbout, &form->qlxQuit}) {
    // The swapped form passes the counter as the first argument, and the plus sign turns the
    // lambda into the plain function pointer that G_CALLBACK can cast.
    g_signal_connect_swapped(button->Handle(), "clicked", G_CALLBACK(+[](int* n) { ++*n; }),
                             &clicks);
  }
  for (GtkWidget* field : {form->qlxDirectoryEdit1.Handle(), form->qlxComboBox1.EntryHandle()}) {
    gtk_widget_grab_focus(field);
    PressKey(field, GDK_Return);
    PressKey(field, GDK_KP_Enter);
    PressKey(field, GDK_Escape);
  }
  EXPECT_EQ(0, clicks);
  EXPECT_FALSE(app.Terminated());
  EXPECT_TRUE(gtk_widget_get_visible(form->Handle()));
}

TEST_F(Unit1Test, TypingIntoTheShowBoxSelectsNoItemEvenWithAnItemsText) {
  GtkWidget* entry = form->qlxComboBox1.EntryHandle();
  gtk_widget_grab_focus(entry);
  // The end position -1 means the end of the text, so one Backspace removes it all.
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
  PressKey(entry, GDK_BackSpace);
  EXPECT_EQ(-1, form->qlxComboBox1.ItemIndex());
  qlx::testing::TypeText(entry, "Files");
  EXPECT_EQ("Files", form->qlxComboBox1.Text());
  // The text equals an item again, but the index tells what was chosen, not what the text matches.
  EXPECT_EQ(-1, form->qlxComboBox1.ItemIndex());
}

TEST_F(Unit1Test, ChoosingFromTheListSelectsTheItemAndItsText) {
  GtkWidget* entry = form->qlxComboBox1.EntryHandle();
  gtk_widget_grab_focus(entry);
  // Typing drops the selection to -1, so that the first choice below has a change to make.
  qlx::testing::TypeText(entry, "x");
  ASSERT_EQ(-1, form->qlxComboBox1.ItemIndex());
  struct Case {
    int index;
    const char* text;
  };
  // No index equals the one before it, so each round must really change the selection; 0, the
  // starting item, comes last.
  for (Case c : {Case{1, "Folders"}, Case{2, "Files and Folders"}, Case{0, "Files"}}) {
    SCOPED_TRACE(c.text);
    // Pop the list up and activate the item as a click on it does.
    gtk_combo_box_popup(GTK_COMBO_BOX(form->qlxComboBox1.Handle()));
    FlushEvents();
    GtkWidget* item = nullptr;
    // The drop-down menu sits in a toplevel window of its own, so it is found by looking for a
    // visible toplevel whose child is a menu.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* cell = toplevels; cell != nullptr; cell = cell->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(cell->data));
      if (child == nullptr || !GTK_IS_MENU(child) ||
          !gtk_widget_get_visible(GTK_WIDGET(cell->data))) {
        continue;
      }
      GList* items = gtk_container_get_children(GTK_CONTAINER(child));
      item = GTK_WIDGET(g_list_nth_data(items, c.index));
      g_list_free(items);
    }
    g_list_free(toplevels);
    ASSERT_NE(nullptr, item) << "no drop-down list";
    // TRUE also closes the menu after the activation, which leaves the next round to pop it up
    // afresh.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(gtk_widget_get_parent(item)), item, TRUE);
    FlushEvents();
    EXPECT_EQ(c.index, form->qlxComboBox1.ItemIndex());
    EXPECT_EQ(c.text, form->qlxComboBox1.Text());
  }
}

TEST_F(Unit1Test, DirectoryIsTheFieldsTextExactly) {
  GtkWidget* entry = form->qlxDirectoryEdit1.Handle();
  gtk_widget_grab_focus(entry);
  // Trailing slash, spaces, tilde, relative path and dot-dot all have to come back as typed: the
  // field neither trims nor resolves.
  const std::string typed[] = {"/tmp/", " ~/x ", "relative/path", "/a//b/../c"};
  for (const std::string& text : typed) {
    SCOPED_TRACE(text);
    gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
    qlx::testing::TypeText(entry, text);
    EXPECT_EQ(text, form->qlxDirectoryEdit1.Directory());
  }
  // Setting replaces the text only when it differs.
  int changes = 0;
  g_signal_connect_swapped(entry, "changed", G_CALLBACK(+[](int* n) { ++*n; }), &changes);
  // The last typed text is still in the field, so this sets an equal value and no change may be
  // signalled.
  form->qlxDirectoryEdit1.SetDirectory("/a//b/../c");
  EXPECT_EQ(0, changes);
  form->qlxDirectoryEdit1.SetDirectory("/usr");
  EXPECT_EQ("/usr", form->qlxDirectoryEdit1.Directory());
  EXPECT_GT(changes, 0);
}

TEST_F(Unit1Test, SimpleTextShowsNewValuesAndIgnoresEqualOnes) {
  GtkStatusbar* bar = GTK_STATUSBAR(form->qlxStatusBar.Handle());
  int pushes = 0;
  g_signal_connect_swapped(bar, "text-pushed", G_CALLBACK(+[](int* n) { ++*n; }), &pushes);
  // Reads the label on screen rather than the control's own SimpleText, so that both can be
  // checked after each step.
  auto shown = [&] {
    GList* children =
        gtk_container_get_children(GTK_CONTAINER(gtk_statusbar_get_message_area(bar)));
    std::string text =
        GTK_IS_LABEL(children->data) ? gtk_label_get_text(GTK_LABEL(children->data)) : "(no label)";
    g_list_free(children);
    return text;
  };
  struct Step {
    const char* text;
    int pushes_after;
  };
  // The counts are running totals. The first row equals the idle prompt the window starts with and
  // pushes nothing; an empty text is a value like the others, so it is pushed once and then
  // ignored.
  const Step steps[] = {
      {"Please choose a directory to list", 0},
      {"About Quellix", 1},
      {"About Quellix", 1},
      {"Quit Quellix", 2},
      {"", 3},
      {"", 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    form->qlxStatusBar.SetSimpleText(step.text);
    EXPECT_EQ(step.text, form->qlxStatusBar.SimpleText());
    EXPECT_EQ(step.pushes_after, pushes);
    EXPECT_EQ(step.text, shown());
  }
}

TEST_F(Unit1Test, ResizingMovesOnlyTheStatusBar) {
  std::vector<std::pair<const char*, Box>> before;
  for (const char* name : {"qlxMemo1", "qlxDirectoryEdit1", "qlxDirectoryEdit1Button", "qlxList",
                           "qlxCopy", "qlxAbout", "qlxQuit", "qlxCheckGroup2", "qlxComboBox1",
                           "qlxCheckBox1", "qlxLabel1", "qlxLabel2"}) {
    before.emplace_back(name, AllocationOf(Widget(name)));
  }
  GtkWidget* bar = form->qlxStatusBar.Handle();
  struct Size {
    int width, height;
  };
  // Twice the design, then smaller than it, then back. At 300 x 200 some controls, such as qlxList
  // at left 360, lie outside the window and still must keep their boxes.
  for (Size size : {Size{1060, 800}, Size{300, 200}, Size{530, 400}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ResizeTo(size.width, size.height);
    EXPECT_EQ(ToString({0, 0, size.width, size.height}),
              ToString(AllocationOf(Widget("qlxForm1Client"))))
        << "the window can take any size";
    GtkRequisition natural;
    gtk_widget_size_request(bar, &natural);
    EXPECT_EQ(ToString({0, size.height - natural.height, size.width, natural.height}),
              ToString(AllocationOf(bar)));
    for (const auto& [name, box] : before) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ToString(box), ToString(AllocationOf(Widget(name))));
    }
  }
}

// The desktop's text density as XSETTINGS' Xft/DPI sets it, in 1024ths of a dot per inch; the
// server's own figure comes back when the test ends.
class DensityTest : public Unit1Test {
 protected:
  void SetUp() override {
    // The figure is read before the base SetUp runs and before this test changes it. The setting
    // outlives the test, so TearDown has to put it back or later tests would run at another
    // density.
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &server_dpi_, nullptr);
    Unit1Test::SetUp();
  }
  void TearDown() override {
    // Dividing by 1024.0 and multiplying again in SetDensity loses nothing, as 1024 is a power of
    // two; even -1, GTK's value for the default, returns unchanged.
    SetDensity(server_dpi_ / 1024.0);
    Unit1Test::TearDown();
  }
  static void SetDensity(double dpi) {
    // The product is cut to a whole number: 96 dpi becomes 98304, and 119.9 becomes 122777, still
    // below the 122880 of 120 dpi.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", int(dpi * 1024), nullptr);
    FlushEvents();
  }

 private:
  int server_dpi_ = -1;
};

TEST_F(DensityTest, LayoutIsDrawnAtTheDesktopsDensityAndFollowsIt) {
  struct Place {
    const char* name;
    Box designed;  // at 96 dpi, and everywhere below 120
    Box doubled;   // at 192 dpi
  };
  const Place places[] = {
      {"qlxMemo1", {0, 115, 530, 263}, {0, 230, 1060, 526}},
      {"qlxDirectoryEdit1", {75, 10, 235, 27}, {150, 20, 470, 54}},
      {"qlxDirectoryEdit1Button", {310, 10, 30, 27}, {620, 20, 60, 54}},
      {"qlxList", {360, 10, 75, 25}, {720, 20, 150, 50}},
      {"qlxCopy", {448, 10, 75, 25}, {896, 20, 150, 50}},
      {"qlxAbout", {360, 40, 75, 25}, {720, 80, 150, 50}},
      {"qlxQuit", {448, 40, 75, 25}, {896, 80, 150, 50}},
      {"qlxCheckGroup2", {10, 72, 505, 35}, {20, 144, 1010, 70}},
      {"qlxComboBox1", {75, 42, 150, 27}, {150, 84, 300, 54}},
      {"qlxCheckBox1", {232, 48, 122, 21}, {464, 96, 244, 42}},
  };
  struct Step {
    double dpi;
    bool doubled;
    int width, height;  // the window's
  };
  // From the design to twice its size and back, with the window up; 119.9 dpi is still below
  // the first step (larger text in the same layout), 120 dpi draws everything a quarter larger.
  const Step steps[] = {{96, false, 530, 400},  {119.9, false, 530, 400}, {192, true, 1060, 800},
                        {120, false, 663, 500}, {192, true, 1060, 800},   {96, false, 530, 400}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.dpi) + " dpi");
    SetDensity(step.dpi);
    int width = 0;
    int height = 0;
    gtk_window_get_size(Window(), &width, &height);
    // At 120 dpi the scale is 1.25, so the width is 530 x 1.25 = 662.5, rounded up to 663.
    EXPECT_EQ(step.width, width);
    EXPECT_EQ(step.height, height);
    EXPECT_EQ(ToString({0, 0, step.width, step.height}),
              ToString(AllocationOf(Widget("qlxForm1Client"))));
    int left = 0;
    int top = 0;
    gtk_window_get_position(Window(), &left, &top);
    EXPECT_EQ(50, left);
    EXPECT_EQ(50, top);
    // The status bar keeps its own height, along the bottom.
    GtkWidget* bar = form->qlxStatusBar.Handle();
    GtkRequisition natural;
    gtk_widget_size_request(bar, &natural);
    EXPECT_EQ(ToString({0, step.height - natural.height, step.width, natural.height}),
              ToString(AllocationOf(bar)));
    // The captions are fitted to the boxes at this density: each one's text inside the space
    // its control gives it.
    for (const char* name : {"qlxList", "qlxCheckBox1", "qlxCheckGroup2Item0",
                             "qlxCheckGroup2Item2", "qlxLabel1", "qlxLabel2"}) {
      SCOPED_TRACE(name);
      GtkWidget* widget = Widget(name);
      // Buttons and check boxes hold their caption in a child label; the two labels are measured
      // directly.
      GtkWidget* label = GTK_IS_LABEL(widget) ? widget : gtk_bin_get_child(GTK_BIN(widget));
      int x = 0;
      int y = 0;
      // The offsets are in the same coordinates as the allocation, so the text's rectangle can be
      // compared with the label's box directly.
      gtk_label_get_layout_offsets(GTK_LABEL(label), &x, &y);
      PangoRectangle text;
      pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(label)), nullptr, &text);
      Box space = AllocationOf(label);
      Box drawn{x + text.x, y + text.y, text.width, text.height};
      EXPECT_TRUE(drawn.x >= space.x && drawn.y >= space.y &&
                  drawn.x + drawn.width <= space.x + space.width &&
                  drawn.y + drawn.height <= space.y + space.height)
          << ToString(drawn) << " inside " << ToString(space);
    }
    // The folder button's image grows with it: 16 pixels in the design, 20 (the toolkit's
    // button size) a quarter larger, 32 at twice the size.
    GtkRequisition image;
    gtk_widget_size_request(gtk_bin_get_child(GTK_BIN(Widget("qlxDirectoryEdit1Button"))), &image);
    EXPECT_EQ(step.dpi == 120 ? 20 : step.doubled ? 32 : 16, image.width);
    // The table has no column for 1.25, so one box stands for the rest. Both ends are rounded: top
    // 12.5 gives 13 and bottom 43.75 gives 44, hence a height of 31.
    if (step.dpi == 120) {
      EXPECT_EQ(ToString({450, 13, 94, 31}), ToString(AllocationOf(Widget("qlxList"))));
      continue;
    }
    for (const Place& place : places) {
      SCOPED_TRACE(place.name);
      EXPECT_EQ(ToString(step.doubled ? place.doubled : place.designed),
                ToString(AllocationOf(Widget(place.name))));
    }
    for (auto [name, left, top] : {std::tuple{"qlxLabel1", 10, 13}, {"qlxLabel2", 10, 45}}) {
      SCOPED_TRACE(name);
      Box label = AllocationOf(Widget(name));
      const int factor = step.doubled ? 2 : 1;
      EXPECT_EQ(left * factor, label.x);
      EXPECT_EQ(top * factor, label.y);
    }
  }
}

TEST(LayoutScaleRule, QuarterStepsRoundedDownAndNeverBelowTheDesign) {
  struct Case {
    double dpi;
    double points;
    double scale;
  };
  // The expected scale is dpi / 96 times points / 10, cut down to a quarter and never less than 1.
  // With 144 dpi and 12 points that is 1.5 x 1.2 = 1.8, so 1.75. Zero and negative input gives 1.
  const Case cases[] = {
      {96, 10, 1},
      {100, 10, 1},
      {119.99, 10, 1},
      {120, 10, 1.25},
      {143.9, 10, 1.25},
      {144, 10, 1.5},
      {168, 10, 1.75},
      {191, 10, 1.75},
      {192, 10, 2},
      {288, 10, 3},
      {72, 10, 1},
      {0, 10, 1},
      {-1, 10, 1},
      // The text's size counts as the density does: 10 points is the design's.
      {96, 9, 1},
      {96, 12, 1},
      {96, 12.4, 1},
      {96, 12.5, 1.25},
      {96, 13, 1.25},
      {96, 16, 1.5},
      {96, 18, 1.75},
      {96, 20, 2},
      {96, 24, 2.25},
      {96, 30, 3},
      {144, 12, 1.75},
      {192, 12, 2.25},
      {72, 20, 1.5},
      {96, 0, 1},
      {96, -3, 1},
      {100.04, 12, 1.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi, " + std::to_string(c.points) + " points");
    // Quarters have exact binary values, so the doubles can be compared with plain equality.
    EXPECT_EQ(c.scale, components::LayoutScale(c.dpi, c.points));
  }
  // Both ends of a stretch rounded: neighbours that touch in the design still touch. The
  // folder button (310, 30 wide) touches the field (75, 235 wide) at 1.25 as designed: rounding
  // its length alone would give 38 and a pixel's overlap.
  EXPECT_EQ(450, components::ScaleSpan(360, 75, 1.25).start);
  EXPECT_EQ(94, components::ScaleSpan(360, 75, 1.25).length);
  // The next stretch begins exactly where the one above ends: 435 x 1.25 = 543.75 rounds to 544,
  // and 450 + 94 is 544.
  EXPECT_EQ(544, components::ScaleSpan(435, 10, 1.25).start);
  EXPECT_EQ(388, components::ScaleSpan(310, 30, 1.25).start);
  EXPECT_EQ(37, components::ScaleSpan(310, 30, 1.25).length);
  EXPECT_EQ(388, components::ScaleSpan(75, 235, 1.25).start +
                     components::ScaleSpan(75, 235, 1.25).length);
}

TEST(LayoutScaleRule, LoweredByQuartersToFitTheWorkArea) {
  struct Case {
    const char* name;
    double scale;
    int room_width, room_height;
    double fitted;
  };
  // The scale goes down by 0.25 until 530 x 400 times the scale fits both ways; an exact fit
  // counts. From 3 in 1280 x 1024, 2.5 is too wide, and 2.25 gives 1192.5 x 900. It stops at 1,
  // and a room of 0 x 0 leaves the scale as it was.
  const Case cases[] = {
      {"room enough", 2, 1280, 1024, 2},
      {"the width limits: 530 x 2.5 is 1325", 3, 1280, 1024, 2.25},
      {"the height limits: 400 x 2.25 is 900", 3, 1920, 899, 2},
      {"exactly the room", 2, 1060, 800, 2},
      {"never below the design", 2, 400, 300, 1},
      {"the design itself too large", 1, 400, 300, 1},
      {"room not known", 3, 0, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.fitted, components::FitScale(c.scale, 530, 400, c.room_width, c.room_height));
  }
}

TEST_F(Unit1Test, CheckGroupRowFillsTheFrameInProportion) {
  GtkWidget* row = gtk_bin_get_child(GTK_BIN(form->qlxCheckGroup2.Handle()));
  Box area = AllocationOf(row);
  std::vector<int> natural;
  for (int i = 0; i < 3; ++i) {
    GtkRequisition requisition;
    gtk_widget_size_request(form->qlxCheckGroup2.ItemHandle(i), &requisition);
    natural.push_back(requisition.width);
  }
  // The row keeps 6 pixels free on either side, so 12 come off before the natural widths are
  // shared out. The expected widths come from the control's own function, so this test checks the
  // placing and not the split itself.
  std::vector<int> widths = components::TCheckGroup::ShareWidths(natural, area.width - 12);
  int x = area.x + 6;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Box box = AllocationOf(form->qlxCheckGroup2.ItemHandle(i));
    EXPECT_EQ(x, box.x);
    EXPECT_EQ(widths[static_cast<std::size_t>(i)], box.width);
    x += box.width;
  }
  // The boxes must end exactly at the right margin, so the rounding of the shares may lose no
  // pixel.
  EXPECT_EQ(area.x + area.width - 6, x);
}

TEST_F(Unit1Test, QuitEmptiesTheMemoAndEndsTheApplication) {
  form->qlxMemo1.Append("a line");
  form->qlxQuit.Click();
  // The memo is read after the click, so quitting must leave the form and its controls alive at
  // this point.
  EXPECT_EQ("", form->qlxMemo1.Text());
  EXPECT_TRUE(app.Terminated());
}

TEST_F(Unit1Test, HintsFollowThePointer) {
  GdkDisplay* display = gdk_display_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  auto move_to = [&](GtkWidget* widget) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    int x = 0;
    int y = 0;
    // The allocation is relative to the GdkWindow, whose origin is in screen coordinates; adding
    // both gives the point to move to. The centre of qlxAbout (360, 40, 75 x 25) is 397, 52 from
    // that origin.
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    gdk_display_warp_pointer(display, screen, x + a.x + a.width / 2, y + a.y + a.height / 2);
    FlushEvents();
  };
  GtkWidget* memo = form->qlxMemo1.Handle();
  struct Step {
    GtkWidget* target;
    const char* text;
  };
  // The order matters: the memo first takes the pointer off any button, a return to it shows that
  // leaving brings the prompt back, and the later rows go from button to button with no stop
  // between.
  const Step steps[] = {
      {memo, "Please choose a directory to list"},
      {form->qlxAbout.Handle(), "About Quellix"},
      {memo, "Please choose a directory to list"},
      {form->qlxList.Handle(), "List the contents of the selected folder"},
      {form->qlxCopy.Handle(), "Copy the folder listing to the clipboard"},
      {form->qlxQuit.Handle(), "Quit Quellix"},
      {form->qlxLabel1.Handle(), "Please choose a directory to list"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    move_to(step.target);
    EXPECT_EQ(step.text, form->qlxStatusBar.SimpleText());
  }
}

// One run of the folder dialog: the text goes into the field first, the dialog is answered with
// the response, and the field is then compared with the result. When the dialog is cancelled or
// closed, result equals text.
struct FolderDialogCase {
  const char* name;
  std::string text;
  std::string start_folder;  // where the dialog is expected to open
  int response;
  std::string result;  // the field's text afterwards
};

TEST_F(Unit1Test, FolderDialogOpensWhereTheTextSaysAndFillsTheField) {
  qlx::testing::TempDir tmp;
  qlx::testing::MakeFolder(tmp / "sub");
  qlx::testing::MakeFolder(tmp / ".hidden");
  // The missing folder lies under sub/.., so the dialog opens in the temporary folder itself.
  // Cancelling keeps that text as it was, while accepting replaces "sub/" by the chooser's path
  // without the slash.
  const FolderDialogCase cases[] = {
      {"existing folder, Open", tmp / "sub", tmp / "sub", GTK_RESPONSE_ACCEPT, tmp / "sub"},
      {"trailing slash, Open", tmp / "sub/", tmp / "sub", GTK_RESPONSE_ACCEPT, tmp / "sub"},
      {"root, Open", "/", "/", GTK_RESPONSE_ACCEPT, "/"},
      {"missing name preselected, Cancel", tmp / "sub/../missing", tmp.path(), GTK_RESPONSE_CANCEL,
       tmp / "sub/../missing"},
      {"existing folder, closed", tmp / "sub", tmp / "sub", GTK_RESPONSE_DELETE_EVENT, tmp / "sub"},
  };
  for (const FolderDialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    form->qlxDirectoryEdit1.SetDirectory(c.text);
    // The answer is set up before the button is pressed, because the click returns only after the
    // dialog has ended: the checks behind it read the result at once.
    DialogAnswer answer("Select Folder To List", [&](GtkDialog* dialog) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
      EXPECT_EQ(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, gtk_file_chooser_get_action(chooser));
      EXPECT_FALSE(gtk_file_chooser_get_show_hidden(chooser));
      std::set<int> responses;
      for (GtkWidget* button : qlx::testing::ActionButtons(dialog)) {
        responses.insert(qlx::testing::ResponseOf(dialog, button));
      }
      EXPECT_EQ((std::set<int>{GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}), responses);
      // The chooser settles on its folder in the background.
      std::string folder;
      qlx::testing::WaitUntil([&] {
        gchar* current = gtk_file_chooser_get_current_folder(chooser);
        // The folder can still be null while the chooser is loading. Keeping the last value
        // outside the wait lets the check below name the folder that was reached.
        folder = current != nullptr ? current : "";
        g_free(current);
        return folder == c.start_folder;
      });
      EXPECT_EQ(c.start_folder, folder);
      gtk_dialog_response(dialog, c.response);
    });
    gtk_button_clicked(GTK_BUTTON(form->qlxDirectoryEdit1.ButtonHandle()));
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(c.result, form->qlxDirectoryEdit1.Directory());
    FlushEvents();
    EXPECT_EQ(nullptr, qlx::testing::FindToplevel("Select Folder To List"))
        << "the dialog is destroyed after use";
  }
}

TEST_F(Unit1Test, FolderDialogPicksTheChosenSubFolder) {
  qlx::testing::TempDir tmp;
  qlx::testing::MakeFolder(tmp / "chosen one");
  form->qlxDirectoryEdit1.SetDirectory(tmp.path());
  DialogAnswer answer("Select Folder To List", [&](GtkDialog* dialog) {
    std::string chosen = tmp / "chosen one";
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), chosen.c_str());
    // The chooser reads folders in the background: wait until the selection has taken.
    qlx::testing::WaitUntil([&] {
      gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      bool done = name != nullptr && chosen == name;
      g_free(name);
      return done;
    });
    gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  });
  // Here the dialog is opened by the method itself rather than by the folder button; it also
  // returns only after the answer.
  form->qlxDirectoryEdit1.ExecuteDialog();
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(tmp / "chosen one", form->qlxDirectoryEdit1.Directory());
}

}  // namespace
}  // namespace qlx::ui
