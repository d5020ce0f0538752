// The root of every component and the base of the controls placed on a form.
#ifndef QLX_COMPONENTS_CONTROL_H_
#define QLX_COMPONENTS_CONTROL_H_

#include <string>
#include <string_view>

#include "components/gtk_types.h"

namespace qlx::components {

class TForm;

/// The root of every component: what a handler receives as its sender.
class TObject {
 public:
  virtual ~TObject() = default;
};

/// A control on a form: a non-owning view of the widget that the form description names `name`
/// (the form's window owns the widgets). Throws std::runtime_error when the description has no
/// object of that name.
class TControl : public TObject {
 public:
  TControl(TForm& owner, std::string_view name);
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const { return name_; }
  TForm& Owner() const { return owner_; }
  /// The control's outermost widget, as placed on the form.
  GtkWidget* Handle() const { return widget_; }

  /// Gives buffered output to the toolkit. Called before a modal dialog takes over, so that the
  /// window shows everything the program has done so far. Does nothing unless overridden.
  virtual void Flush() noexcept {}

  /// The form's layout has been drawn again (see TForm::ScaleWithDensity) at `scale` times its
  /// design: at a new factor, or at the same one for text of a new density or size. For a
  /// control to fit what the layout does not: an image's size, an entry's font. Does nothing
  /// unless overridden.
  virtual void LayoutScaled(double /*scale*/) {}

 private:
  TForm& owner_;
  std::string name_;
  GtkWidget* widget_;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_CONTROL_H_
