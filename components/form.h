// Forms built from a GtkBuilder form description.
#ifndef QLX_COMPONENTS_FORM_H_
#define QLX_COMPONENTS_FORM_H_

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/caption_font.h"
#include "components/control.h"
#include "components/density.h"
#include "components/gtk_types.h"
#include "glib_support/glib_ptr.h"

namespace qlx::components {

class TApplication;

/// An event handler; `sender` is the component that raised the event.
using TNotifyEvent = std::function<void(TObject* sender)>;

/// One entry of a form's handler table: the name the form description uses, and the handler.
struct THandlerEntry {
  std::string_view name;
  TNotifyEvent handler;
};

/// Window-manager buttons of a form's title bar.
enum TBorderIcon : unsigned {
  biSystemMenu = 1u << 0,  ///< the window menu, with close
  biMinimize = 1u << 1,
  biMaximize = 1u << 2,
};

/// A top-level window built from a GtkBuilder form description. The form owns its window and
/// everything in it. Asking the window to close (its close box or Close) never destroys it: on
/// the application's main form it terminates the application, on any other it hides the window.
class TForm : public TObject {
 public:
  /// Builds the objects of `description` (GtkBuilder XML); `window_name` is the id of the
  /// top-level GtkWindow. The window stays hidden. Throws std::runtime_error when the text does
  /// not parse or names no such window.
  TForm(TApplication& owner, std::string_view description, std::string_view window_name);
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  TApplication& Application() const { return application_; }
  GtkWidget* Handle() const { return window_; }

  /// The object of the description named `name`. Throws std::runtime_error when there is none.
  GObject* FindObject(std::string_view name) const;

  /// Binds every handler named in the description's <signal> elements to the entry of `table`
  /// of that name; the sender is the control registered for the emitting widget (or the form).
  /// Throws std::runtime_error naming the first handler that the table does not hold.
  void BindHandlers(std::span<const THandlerEntry> table);

  /// Places the window's top-left corner at `left`, `top` on the screen.
  void SetPosition(int left, int top);
  /// Chooses the title-bar buttons (a set of TBorderIcon); without biMaximize the window can
  /// neither be maximised by its frame nor shows a maximise button.
  void SetBorderIcons(unsigned icons);

  /// Makes `controls`, which must share one parent, the Tab key's order among that parent's
  /// children; controls left out are skipped by Tab (they can still take the focus by a click).
  /// Throws std::invalid_argument when the controls do not share a parent.
  void SetTabOrder(std::initializer_list<TControl*> controls);

  /// Draws the layout of the client area `client_name` (a GtkFixed holding every control) and the
  /// window's size at the desktop's density and text size, and keeps following them (see
  /// TDensityLayout); `bottom_bar`, when given, is the control fastened to the bottom edge, for
  /// which the window is made tall enough. The captions given to FitCaptions are fitted to the
  /// scaled boxes. Call it once the controls are placed as designed. Throws std::runtime_error
  /// when the description has no such object and std::invalid_argument when it is no GtkFixed.
  void ScaleWithDensity(std::string_view client_name, TControl* bottom_bar = nullptr);
  /// The factor the layout is drawn at: 1 until ScaleWithDensity, and at 96 dpi up to 12 points.
  double LayoutScale() const { return density_layout_ ? density_layout_->Scale() : 1.0; }

  /// Draws the captions of `captions` at one size for the whole form, fitted to their designed
  /// boxes and following the desktop font (see TCaptionFont). Replaces an earlier call's choice.
  void FitCaptions(const std::vector<TCaptionBox>& captions);
  /// The captions' font; null until FitCaptions.
  const TCaptionFont* CaptionFont() const { return caption_font_.get(); }

  /// Shows the window.
  void Show();
  /// Asks the window to close, as its close box does.
  void Close();

  /// Gives every control's buffered output to the toolkit.
  void FlushControls() noexcept;

 private:
  friend class TControl;
  void Register(TControl& control);
  TObject* SenderOf(GObject* object);
  void ApplyBorderIcons();

  // Set by the application on the form it makes its main form: closing that form ends the
  // application (the form need not know how). Null on any other form: closing hides it.
  friend class TApplication;
  void (*close_main_)(TApplication& application) = nullptr;

  TApplication& application_;
  glib_support::GObjectPtr<GtkBuilder> builder_;
  GtkWidget* window_ = nullptr;
  unsigned border_icons_ = biSystemMenu | biMinimize | biMaximize;
  std::map<GObject*, TControl*> controls_;
  std::unique_ptr<TCaptionFont> caption_font_;
  std::unique_ptr<TDensityLayout> density_layout_;
};

/// Makes `children`, in this order, the Tab key's way through `container`'s children; children
/// left out are skipped by Tab. The one way a form or a control of several widgets sets a Tab
/// order.
void SetFocusChain(GtkWidget* container, std::span<GtkWidget* const> children);

/// The bytes of the embedded resource at `path` (a form description, the icon). Throws
/// std::runtime_error when the resource does not exist.
std::string LoadResourceText(std::string_view path);

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_FORM_H_
