// The busy pointer over a form while a command works without returning to the event loop.
#ifndef QLX_COMPONENTS_BUSY_POINTER_H_
#define QLX_COMPONENTS_BUSY_POINTER_H_

#include <memory>

#include "components/gtk_types.h"

namespace qlx::components {

class TForm;

/// Shows the toolkit's busy (watch) pointer wherever the pointer is over the form's window, the
/// text fields and the memo included (which set pointers of their own), from construction until
/// destruction, also when a failure ends the work early. The X server is told at once: the
/// pointer changes before the work starts, although the event loop does not run during it.
/// Input that arrives meanwhile reaches the form's window as before.
class TBusyPointer {
 public:
  explicit TBusyPointer(TForm& form);
  ~TBusyPointer();
  TBusyPointer(const TBusyPointer&) = delete;
  TBusyPointer& operator=(const TBusyPointer&) = delete;

 private:
  struct CoverDestroy {
    void operator()(GdkWindow* cover) const noexcept;
  };
  // An input-only window of the X server's own, above every control: the server shows its
  // pointer wherever the pointer is, without the toolkit having to run. Null when the form's
  // window is not on the screen.
  std::unique_ptr<GdkWindow, CoverDestroy> cover_;
};

}  // namespace qlx::components

#endif  // QLX_COMPONENTS_BUSY_POINTER_H_
