#include "components/controls.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "components/caption_font.h"
#include "components/density.h"
#include "glib_support/glib_ptr.h"
#include "glib_support/gtk_ptr.h"
#include "glib_support/signals.h"

namespace qlx::components {
namespace {

template <typename Check>
GtkWidget* Expect(GtkWidget* widget, Check is_kind, const std::string& name, const char* kind) {
  if (!is_kind(widget)) {
    throw std::runtime_error("the form description's \"" + name + "\" is no " + kind);
  }
  return widget;
}

// Offset of a child's allocation inside `parent`: children of a widget with its own window are
// placed relative to that window, the others relative to the parent's own allocation.
GtkAllocation ChildOrigin(GtkWidget* parent) {
  GtkAllocation origin{0, 0, 0, 0};
  if (!gtk_widget_get_has_window(parent)) gtk_widget_get_allocation(parent, &origin);
  return origin;
}

// Free pixels at each side of a check group's row.
constexpr int kSpacing = 6;

}  // namespace

TButton::TButton(TForm& owner, std::string_view name) : TControl(owner, name) {
  Expect(
      Handle(), [](GtkWidget* w) { return GTK_IS_BUTTON(w); }, Name(), "button");
}

std::string TButton::Caption() const {
  const char* label = gtk_button_get_label(GTK_BUTTON(Handle()));
  return label != nullptr ? label : "";
}

void TButton::Click() { gtk_button_clicked(GTK_BUTTON(Handle())); }

TLabel::TLabel(TForm& owner, std::string_view name) : TControl(owner, name) {
  Expect(
      Handle(), [](GtkWidget* w) { return GTK_IS_LABEL(w); }, Name(), "label");
}

std::string TLabel::Caption() const { return gtk_label_get_text(GTK_LABEL(Handle())); }

TCheckBox::TCheckBox(TForm& owner, std::string_view name) : TControl(owner, name) {
  Expect(
      Handle(), [](GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w); }, Name(), "check box");
}

bool TCheckBox::Checked() const {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Handle())) != FALSE;
}

void TCheckBox::SetChecked(bool checked) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Handle()), checked ? TRUE : FALSE);
}

std::string TCheckBox::Caption() const {
  const char* label = gtk_button_get_label(GTK_BUTTON(Handle()));
  return label != nullptr ? label : "";
}

TCheckGroup::TCheckGroup(TForm& owner, std::string_view name) : TControl(owner, name) {
  Expect(
      Handle(), [](GtkWidget* w) { return GTK_IS_FRAME(w); }, Name(), "frame");
  GtkWidget* row = gtk_bin_get_child(GTK_BIN(Handle()));
  if (row == nullptr || !GTK_IS_BOX(row)) {
    throw std::runtime_error("the check group \"" + Name() + "\" holds no row of boxes");
  }
  glib_support::GListPtr children(gtk_container_get_children(GTK_CONTAINER(row)));
  for (GList* cell = children.get(); cell != nullptr; cell = cell->next) {
    items_.push_back(Expect(
        GTK_WIDGET(cell->data), [](GtkWidget* w) { return GTK_IS_CHECK_BUTTON(w); }, Name(),
        "row of check boxes"));
  }
  SetFocusChain(row, items_);
  // The row asks for what its boxes draw, indicator and caption, and for its free sides; the
  // padding of the focus ring around a box may lie on the frame's border. So the group's own
  // request tells whether its captions fit the frame.
  glib_support::ConnectSignal(
      row, "size-request",
      [this](std::span<const GValue> params) {
        auto* requisition = static_cast<GtkRequisition*>(g_value_get_boxed(&params[1]));
        requisition->width += 2 * kSpacing;
        requisition->height = 0;
        for (GtkWidget* item : items_) {
          GtkRequisition item_requisition;
          gtk_widget_get_child_requisition(item, &item_requisition);
          gint focus_width = 0;
          gint focus_padding = 0;
          gtk_widget_style_get(item, "focus-line-width", &focus_width, "focus-padding",
                               &focus_padding, nullptr);
          requisition->height = std::max(
              requisition->height, item_requisition.height - 2 * (focus_width + focus_padding));
        }
        return false;
      },
      true);
  // The box lays its children out first; the shares are then put right after it.
  glib_support::ConnectSignal(
      row, "size-allocate",
      [this, row](std::span<const GValue>) {
        GtkAllocation area;
        gtk_widget_get_allocation(row, &area);
        GtkAllocation frame;
        gtk_widget_get_allocation(Handle(), &frame);
        std::vector<int> natural;
        for (GtkWidget* item : items_) {
          GtkRequisition requisition;
          gtk_widget_get_child_requisition(item, &requisition);
          natural.push_back(requisition.width);
        }
        std::vector<int> widths = ShareWidths(natural, area.width - 2 * kSpacing);
        int x = area.x + kSpacing;
        for (std::size_t i = 0; i < items_.size(); ++i) {
          GtkRequisition requisition;
          gtk_widget_get_child_requisition(items_[i], &requisition);
          // The frame's caption leaves less height than a box needs with its focus padding:
          // centre the boxes on the row rather than squeeze them, and never below the frame.
          int y = std::min(area.y + (area.height - requisition.height) / 2,
                           frame.y + frame.height - requisition.height);
          GtkAllocation cell{x, y, widths[i], requisition.height};
          gtk_widget_size_allocate(items_[i], &cell);
          x += widths[i];
        }
        return false;
      },
      true);
}

std::vector<int> TCheckGroup::ShareWidths(const std::vector<int>& natural, int available) {
  std::vector<int> widths(natural.size(), 0);
  long total = std::accumulate(natural.begin(), natural.end(), 0L);
  if (natural.empty()) return widths;
  long given = 0;
  long so_far = 0;
  for (std::size_t i = 0; i < natural.size(); ++i) {
    so_far += natural[i];
    // Cumulative rounding: the shares add up to `available` exactly.
    long end = total > 0 ? (static_cast<long>(available) * so_far + total / 2) / total
                         : static_cast<long>(available) * static_cast<long>(i + 1) /
                               static_cast<long>(natural.size());
    widths[i] = static_cast<int>(end - given);
    given = end;
  }
  return widths;
}

GtkWidget* TCheckGroup::At(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("check group item " + std::to_string(index) + " does not exist");
  }
  return items_[static_cast<std::size_t>(index)];
}

std::string TCheckGroup::Caption() const {
  const char* label = gtk_frame_get_label(GTK_FRAME(Handle()));
  return label != nullptr ? label : "";
}

std::string TCheckGroup::Item(int index) const {
  const char* label = gtk_button_get_label(GTK_BUTTON(At(index)));
  return label != nullptr ? label : "";
}

bool TCheckGroup::Checked(int index) const {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(At(index))) != FALSE;
}

void TCheckGroup::SetChecked(int index, bool checked) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(At(index)), checked ? TRUE : FALSE);
}

bool TCheckGroup::ItemEnabled(int index) const {
  return gtk_widget_get_sensitive(At(index)) != FALSE;
}

GtkWidget* TCheckGroup::ItemHandle(int index) const { return At(index); }

TComboBox::TComboBox(TForm& owner, std::string_view name) : TControl(owner, name) {
  Expect(
      Handle(),
      [](GtkWidget* w) {
        return GTK_IS_COMBO_BOX(w) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(w));
      },
      Name(), "combo box with an entry");
  // One tab stop, as the box is one control: Tab reaches the entry but not the arrow button.
  GtkWidget* const entry = EntryHandle();
  SetFocusChain(Handle(), std::span(&entry, 1));
  // Once the entry knows the room its text has, the items are made to fit it: its window for
  // the text is made after the first layout, and resized at every later one.
  for (const char* signal : {"realize", "size-allocate"}) {
    glib_support::ConnectSignal(
        entry, signal,
        [this](std::span<const GValue>) {
          FitItems();
          return false;
        },
        true);
  }
}

void TComboBox::FitItems() {
  GtkWidget* entry = EntryHandle();
  GdkWindow* text_area = GTK_ENTRY(entry)->text_area;
  if (text_area == nullptr) return;
  int room_width = 0;
  int room_height = 0;
  gdk_window_get_geometry(text_area, nullptr, nullptr, &room_width, &room_height, nullptr);
  // The caret stands past the text's end; its room too.
  room_width -= 2;
  const std::vector<std::string> items = Items();
  glib_support::FontDescriptionPtr font(
      pango_font_description_copy(gtk_widget_get_style(gtk_widget_get_toplevel(entry))->font_desc));
  glib_support::GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(entry, nullptr));
  const double points = FitCaptionPoints(TextPoints(entry), [&](double size) {
    pango_font_description_set_size(font.get(), int(std::lround(size * PANGO_SCALE)));
    pango_layout_set_font_description(layout.get(), font.get());
    for (const std::string& item : items) {
      pango_layout_set_text(layout.get(), item.c_str(), int(item.size()));
      PangoRectangle logical;
      pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
      if (logical.width > room_width || logical.height > room_height) return false;
    }
    return true;
  });
  // The room depends on the font: the box gives a smaller entry a little more. So the size only
  // goes down here, where a new font lays the entry out again and this runs again; it starts
  // from the desktop's anew when the layout or the desktop's font changes (LayoutScaled).
  const PangoFontDescription* now = gtk_widget_get_modifier_style(entry)->font_desc;
  if (points == TextPoints(entry)) return;
  if (now != nullptr && double(pango_font_description_get_size(now)) / PANGO_SCALE <= points) {
    return;
  }
  pango_font_description_set_size(font.get(), int(std::lround(points * PANGO_SCALE)));
  gtk_widget_modify_font(entry, font.get());
}

void TComboBox::LayoutScaled(double) {
  // Fitted again, from the desktop's size, once the entry has its new room.
  gtk_widget_modify_font(EntryHandle(), nullptr);
}

std::int32_t TComboBox::ItemIndex() const {
  // GTK's active index is exactly "the item last chosen": typing into the entry resets it to -1
  // whatever the typed text, and choosing from the list sets it.
  return gtk_combo_box_get_active(GTK_COMBO_BOX(Handle()));
}

void TComboBox::SetItemIndex(std::int32_t index) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(Handle()), index);
}

std::string TComboBox::Text() const { return gtk_entry_get_text(GTK_ENTRY(EntryHandle())); }

std::vector<std::string> TComboBox::Items() const {
  std::vector<std::string> items;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(Handle()));
  int column = gtk_combo_box_get_entry_text_column(GTK_COMBO_BOX(Handle()));
  GtkTreeIter iter;
  for (gboolean more = model != nullptr && gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, column, &text, -1);
    glib_support::GCharPtr owned(text);
    items.emplace_back(text != nullptr ? text : "");
  }
  return items;
}

GtkWidget* TComboBox::EntryHandle() const { return gtk_bin_get_child(GTK_BIN(Handle())); }

TStatusBar::TStatusBar(TForm& owner, std::string_view name) : TControl(owner, name) {
  Expect(
      Handle(), [](GtkWidget* w) { return GTK_IS_STATUSBAR(w); }, Name(), "status bar");
  context_id_ = gtk_statusbar_get_context_id(GTK_STATUSBAR(Handle()), "simple text");
  gtk_statusbar_push(GTK_STATUSBAR(Handle()), context_id_, "");
  GtkWidget* parent = gtk_widget_get_parent(Handle());
  if (parent == nullptr || !GTK_IS_FIXED(parent)) {
    throw std::runtime_error("the status bar \"" + Name() + "\" is not placed on a GtkFixed");
  }
  // The fixed places the bar where the description put it; it is moved to the bottom edge
  // right after, with the parent's full width and its own natural height.
  glib_support::ConnectSignal(
      parent, "size-allocate",
      [this, parent](std::span<const GValue>) {
        GtkAllocation area;
        gtk_widget_get_allocation(parent, &area);
        GtkAllocation origin = ChildOrigin(parent);
        GtkRequisition requisition;
        gtk_widget_get_child_requisition(Handle(), &requisition);
        GtkAllocation bar{origin.x, origin.y + area.height - requisition.height, area.width,
                          requisition.height};
        gtk_widget_size_allocate(Handle(), &bar);
        return false;
      },
      true);
}

void TStatusBar::SetSimpleText(std::string_view text) {
  if (text == simple_text_) return;
  simple_text_ = std::string(text);
  gtk_statusbar_pop(GTK_STATUSBAR(Handle()), context_id_);
  gtk_statusbar_push(GTK_STATUSBAR(Handle()), context_id_, simple_text_.c_str());
}

}  // namespace qlx::components
