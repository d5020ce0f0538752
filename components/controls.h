// The simple controls of a form: buttons, labels, check boxes, the check group, the editable
// combo box and the status bar. Each wraps the widget of the same name in the form description.
#ifndef QLX_COMPONENTS_CONTROLS_H_
#define QLX_COMPONENTS_CONTROLS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/form.h"

namespace qlx::components {

/// A push button (GtkButton). Its events are bound from the form description.
class TButton : public TControl {
 public:
  TButton(TForm& owner, std::string_view name);
  std::string Caption() const;
  /// Presses the button as a click does.
  void Click();
};

/// A caption (GtkLabel).
class TLabel : public TControl {
 public:
  TLabel(TForm& owner, std::string_view name);
  std::string Caption() const;
};

/// A check box (GtkCheckButton).
class TCheckBox : public TControl {
 public:
  TCheckBox(TForm& owner, std::string_view name);
  /// True while the box is ticked.
  bool Checked() const;
  void SetChecked(bool checked);
  std::string Caption() const;
};

/// A framed group of check boxes on one row (a GtkFrame holding a GtkHBox of GtkCheckButtons).
/// The boxes fill the row: 6 pixels are kept free at each side, and width beyond what the boxes
/// need is shared out in proportion to each box's natural width.
class TCheckGroup : public TControl {
 public:
  TCheckGroup(TForm& owner, std::string_view name);
  /// The frame's caption.
  std::string Caption() const;
  int Count() const { return static_cast<int>(items_.size()); }
  /// The caption of item `index`.
  std::string Item(int index) const;
  /// True while item `index` is ticked. Throws std::out_of_range for an index outside 0..Count-1.
  bool Checked(int index) const;
  void SetChecked(int index, bool checked);
  bool ItemEnabled(int index) const;
  /// The widget of item `index`.
  GtkWidget* ItemHandle(int index) const;

  /// Widths for boxes of `natural` widths sharing `available` pixels in proportion to their
  /// natural widths (the shares add up to `available` exactly).
  static std::vector<int> ShareWidths(const std::vector<int>& natural, int available);

 private:
  GtkWidget* At(int index) const;
  std::vector<GtkWidget*> items_;
};

/// An editable drop-down list (GtkComboBox with an entry).
class TComboBox : public TControl {
 public:
  TComboBox(TForm& owner, std::string_view name);
  /// The index of the item last chosen from the list (or set), -1 as soon as the user types into
  /// the box, even when the typed text equals an item's caption.
  std::int32_t ItemIndex() const;
  /// Selects item `index` and puts its caption into the text; -1 selects nothing.
  void SetItemIndex(std::int32_t index);
  /// The box's text.
  std::string Text() const;
  /// The items' captions, in list order.
  std::vector<std::string> Items() const;
  /// The entry that the user types into.
  GtkWidget* EntryHandle() const;
  void LayoutScaled(double scale) override;

 private:
  /// Draws the entry's text in the desktop's font, smaller by half points only as far as every
  /// item needs to show whole in the room the entry has.
  void FitItems();
};

/// A status bar (GtkStatusbar) showing one line of text across its whole width, fastened to the
/// bottom edge of its parent GtkFixed: whenever the parent is laid out, the bar gets the full
/// width and its natural height at the bottom.
class TStatusBar : public TControl {
 public:
  TStatusBar(TForm& owner, std::string_view name);
  const std::string& SimpleText() const { return simple_text_; }
  /// Shows `text` at once; a value equal to the current one changes nothing.
  void SetSimpleText(std::string_view text);

 private:
  std::string simple_text_;
  unsigned context_id_ = 0;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_CONTROLS_H_
