// A desktop of one test's own: a private X server and, when asked for, the clipboard manager of
// a real desktop on it. Nothing of it reaches the X server that the other tests share.
#ifndef QLX_TESTS_E2E_PRIVATE_DESKTOP_H_
#define QLX_TESTS_E2E_PRIVATE_DESKTOP_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace qlx::testing {

/// The window that owns the selection `selection` (such as "CLIPBOARD") on the display named
/// by DISPLAY; 0 when nobody owns it. Throws std::runtime_error when the display cannot be
/// opened.
unsigned long SelectionOwner(const std::string& selection);

/// Starts Xvfb on a free display and points DISPLAY at it for as long as the object lives (the
/// programs and helpers that the test starts then use it). With `clipboard_manager`, also
/// starts Xfce's settings daemon, xfsettingsd, which owns CLIPBOARD_MANAGER, with its
/// configuration service on a private D-Bus session and its settings in a private folder.
/// Throws std::runtime_error when the server, the bus or the manager cannot be started or the
/// manager has not taken CLIPBOARD_MANAGER after 30 seconds: a test of the manager must fail,
/// never pass without one. Everything it started is ended when it goes.
class PrivateDesktop {
 public:
  /// With `xsettings_dpi` above 0 (which needs the manager), the desktop's settings give that
  /// density as XSETTINGS' Xft/DPI from the start, and the manager is waited for until it owns
  /// the XSETTINGS selection too.
  explicit PrivateDesktop(bool clipboard_manager, int xsettings_dpi = 0);
  ~PrivateDesktop();
  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;

  const std::string& display() const { return display_; }
  /// Changes the desktop's density, XSETTINGS' Xft/DPI, through the settings service, as a
  /// user's settings dialog does while programs run. Throws std::runtime_error without a
  /// manager or when the service refuses.
  void SetXsettingsDpi(int dpi);

  /// The clipboard manager's window that owns CLIPBOARD_MANAGER; 0 without a manager.
  unsigned long manager_window() const { return manager_window_; }

 private:
  void StartServer();
  void StartManager(int xsettings_dpi);
  void End(pid_t& pid);

  TempDir home_;
  std::string display_;
  std::string previous_display_;
  bool had_display_ = false;
  pid_t server_ = -1;
  pid_t bus_ = -1;
  pid_t manager_ = -1;
  unsigned long manager_window_ = 0;
  // The environment the settings service and its tools run in: the private bus and folders.
  std::vector<std::string> manager_environment_;
};

}  // namespace qlx::testing

#endif  // QLX_TESTS_E2E_PRIVATE_DESKTOP_H_
