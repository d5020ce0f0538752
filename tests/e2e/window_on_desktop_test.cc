// The real program on desktops of its own: the layout at the density that the desktop gives
// through the Xft.dpi resource or XSETTINGS, and the busy pointer during a long List as another
// X client sees it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/memory_fault.h"
#include "tests/e2e/desktop_session.h"
#include "tests/e2e/private_desktop.h"
#include "tests/e2e/window_points.h"
#include "tests/support/temp_tree.h"

// Xlib's macros (None, Bool, Status) must come after GoogleTest's templates.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace qlx::testing {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr OpenDisplay() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) throw std::runtime_error("cannot open the display");
  return display;
}

void Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- Density -----------------------------------------------------------------------------------

struct Rect {
  int x, y, width, height;
};

enum class DensitySource { kResource, kXsettings };

struct DensityCase {
  const char* name;
  DensitySource source;
  int dpi;
  int scale;
  Rect window;  // on the screen: the position is always the designed one
  Rect list;    // the List button in the client area
};

// The window's place on the screen and its size, as the X server has them.
Rect WindowOnScreen(unsigned long window) {
  DisplayPtr display = OpenDisplay();
  Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  XGetGeometry(display.get(), window, &root, &x, &y, &width, &height, &border, &depth);
  Window child = 0;
  XTranslateCoordinates(display.get(), window, root, 0, 0, &x, &y, &child);
  return {x, y, static_cast<int>(width), static_cast<int>(height)};
}

// Whether a click at x, y of the client area presses List: with the field empty, List answers
// with "Choose A Folder".
bool ClickPressesList(DesktopSession& app, int x, int y) {
  app.ClickAt(x, y);
  if (app.WaitForWindow("Choose A Folder", 1.5) == 0) return false;
  app.DismissDialog("Choose A Folder");
  return true;
}

void PrintTo(const DensityCase& c, std::ostream* out) { *out << c.name; }

class DensityEndToEnd : public ::testing::TestWithParam<DensityCase> {};

TEST_P(DensityEndToEnd, LayoutTakesTheDesktopsDensity) {
  const DensityCase& c = GetParam();
  PrivateDesktop desktop(c.source == DensitySource::kXsettings,
                         c.source == DensitySource::kXsettings ? c.dpi : 0);
  if (c.source == DensitySource::kResource) {
    TempDir settings;
    MakeFile(settings / "resources", "Xft.dpi: " + std::to_string(c.dpi) + "\n");
    ASSERT_EQ(0, RunCommand({"xrdb", "-merge", settings / "resources"}).status);
    ASSERT_NE(std::string::npos, RunCommand({"xrdb", "-query"}).output.find("Xft.dpi"));
  }
  DesktopSession app(QLX_QUELLIX_BINARY);
  const Rect window = WindowOnScreen(app.window());
  EXPECT_EQ(c.window.x, window.x);
  EXPECT_EQ(c.window.y, window.y);
  EXPECT_EQ(c.window.width, window.width);
  EXPECT_EQ(c.window.height, window.height);

  // List reaches from its first pixel to its last, and no further.
  const Rect& list = c.list;
  EXPECT_TRUE(ClickPressesList(app, list.x, list.y));
  EXPECT_TRUE(ClickPressesList(app, list.x + list.width - 1, list.y + list.height - 1));
  EXPECT_FALSE(ClickPressesList(app, list.x - 1, list.y + list.height / 2));
  EXPECT_FALSE(ClickPressesList(app, list.x + list.width, list.y + list.height / 2));
  EXPECT_FALSE(ClickPressesList(app, list.x + list.width / 2, list.y + list.height));

  if (c.source == DensitySource::kXsettings) {
    // The desktop's density changes while the window is up: the layout follows.
    const int other_dpi = c.dpi >= 192 ? 96 : 192;
    const int other_scale = c.dpi >= 192 ? 1 : 2;
    desktop.SetXsettingsDpi(other_dpi);
    Rect resized = WindowOnScreen(app.window());
    for (int i = 0; i < 200 && resized.width != 530 * other_scale; ++i) {
      Pause(50);
      resized = WindowOnScreen(app.window());
    }
    EXPECT_EQ(530 * other_scale, resized.width);
    EXPECT_EQ(400 * other_scale, resized.height);
    EXPECT_TRUE(ClickPressesList(app, 360 * other_scale, 10 * other_scale));
    EXPECT_TRUE(ClickPressesList(app, 435 * other_scale - 1, 35 * other_scale - 1));
    EXPECT_FALSE(ClickPressesList(app, 435 * other_scale, 22 * other_scale));
    app.ClickAt(kQuitX * other_scale, kQuitY * other_scale);
    EXPECT_EQ(0, app.WaitForExit()) << "Quit, where the layout now has it";
    return;
  }
  app.ClickAt(kQuitX * c.scale, kQuitY * c.scale);
  EXPECT_EQ(0, app.WaitForExit()) << "Quit, where the scaled layout has it";
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, DensityEndToEnd,
    ::testing::Values(
        DensityCase{"Resource192",
                    DensitySource::kResource,
                    192,
                    2,
                    {50, 50, 1060, 800},
                    {720, 20, 150, 50}},
        DensityCase{"Xsettings192",
                    DensitySource::kXsettings,
                    192,
                    2,
                    {50, 50, 1060, 800},
                    {720, 20, 150, 50}},
        DensityCase{
            "Resource96", DensitySource::kResource, 96, 1, {50, 50, 530, 400}, {360, 10, 75, 25}},
        DensityCase{"Xsettings96",
                    DensitySource::kXsettings,
                    96,
                    1,
                    {50, 50, 530, 400},
                    {360, 10, 75, 25}}),
    [](const ::testing::TestParamInfo<DensityCase>& info) { return std::string(info.param.name); });

// ---- Busy pointer ------------------------------------------------------------------------------

// A pointer image as XFixes gives it.
struct PointerImage {
  int width = 0, height = 0, xhot = 0, yhot = 0;
  std::vector<unsigned long> pixels;
  // The name the cursor theme gave it; empty for a pointer made otherwise.
  std::string name;
  friend bool operator==(const PointerImage&, const PointerImage&) = default;
};

void PrintTo(const PointerImage& image, std::ostream* out) {
  *out << '"' << image.name << "\" " << image.width << "x" << image.height << " at " << image.xhot
       << "," << image.yhot;
}

PointerImage CurrentPointer(Display* display) {
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (!XFixesQueryExtension(display, &event, &error) ||
      XFixesQueryVersion(display, &major, &minor) == 0) {
    throw std::runtime_error("the X server has no XFixes");
  }
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) throw std::runtime_error("XFixesGetCursorImage failed");
  PointerImage result{
      image->width,
      image->height,
      image->xhot,
      image->yhot,
      std::vector<unsigned long>(image->pixels, image->pixels + image->width * image->height),
      image->name != nullptr ? image->name : ""};
  XFree(image);
  return result;
}

// The image the server shows for the X cursor font's `shape`: a window of this client's own with
// that pointer, the pointer moved into it.
PointerImage ImageOfShape(unsigned shape) {
  DisplayPtr display = OpenDisplay();
  Display* d = display.get();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.cursor = XCreateFontCursor(d, shape);
  Window window = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 20, 20, 0, CopyFromParent, InputOnly,
                                CopyFromParent, CWOverrideRedirect | CWCursor, &attributes);
  XMapRaised(d, window);
  XWarpPointer(d, None, window, 0, 0, 0, 0, 10, 10);
  XSync(d, False);
  PointerImage image = CurrentPointer(d);
  XDestroyWindow(d, window);
  XFreeCursor(d, attributes.cursor);
  XSync(d, False);
  return image;
}

// The pointer's image once the pointer rests at x, y of the program's client area.
PointerImage PointerAt(DesktopSession& app, int x, int y) {
  app.MoveTo(x, y);
  DisplayPtr display = OpenDisplay();
  return CurrentPointer(display.get());
}

// The pointer's image at x, y once the program has had time to answer the move: a control's own
// pointer shows only after the program has handled the pointer's arrival, which a loaded machine
// can delay. Gives `expected` as soon as it shows, else what shows after five seconds.
PointerImage PointerSettledAt(DesktopSession& app, int x, int y, const PointerImage& expected) {
  app.MoveTo(x, y);
  DisplayPtr display = OpenDisplay();
  PointerImage seen = CurrentPointer(display.get());
  for (int i = 0; i < 500 && seen != expected; ++i) {
    Pause(10);
    seen = CurrentPointer(display.get());
  }
  return seen;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Points of the client area where the program's own pointer would show: the memo and the text
// fields (I-beam), the buttons (the desktop's arrow).
struct Spot {
  const char* name;
  int x, y;
};
constexpr Spot kMemo{"memo", 265, 240};
constexpr Spot kListButton{"List", kListX, kListY};
constexpr Spot kCopyButton{"Copy", kCopyX, kCopyY};
constexpr Spot kField{"directory field", kFieldX, kFieldY};

// Pointers drawn from the X server's cursor font, for this client and the program alike: a
// cursor theme's watch is animated and changes from one look to the next.
constexpr char kNoCursorTheme[] = "XCURSOR_PATH=/nonexistent";

void UseTheCursorFont() { putenv(const_cast<char*>(kNoCursorTheme)); }

TEST(BusyPointerEndToEnd, WatchFromTheClickUntilTheWalkReturnsWhereverThePointerIs) {
  UseTheCursorFont();
  PrivateDesktop desktop(false);
  const PointerImage watch = ImageOfShape(XC_watch);
  const PointerImage text = ImageOfShape(XC_xterm);
  ASSERT_NE(watch, text);

  TempDir tree;
  MakeFile(tree / "first.txt", "1");
  MakeFile(tree / (std::string(kHoldWalkMarker) + ".txt"), "the walk waits here");
  TempDir gates;
  const std::string gate = gates / "gate";
  MakeFile(gate, "");
  DesktopSession app(
      QLX_QUELLIX_BINARY, false,
      {"LD_PRELOAD=" QLX_FAULT_PRELOAD, "QLX_INJECT_FAULT=hold", "QLX_HOLD_GATE=" + gate,
       kNoCursorTheme, "ASAN_OPTIONS=verify_asan_link_order=0"});
  app.ClickAt(kFieldX, kFieldY);
  app.Type(tree.path());
  // Before: the memo shows the text pointer, the field its own (hidden while typing), the
  // buttons the desktop's; none the watch.
  EXPECT_EQ(text, PointerSettledAt(app, kMemo.x, kMemo.y, text));
  EXPECT_NE(watch, PointerAt(app, kField.x, kField.y));
  EXPECT_NE(watch, PointerAt(app, kListButton.x, kListButton.y));

  app.ClickAt(kListX, kListY);
  for (int i = 0; i < 1000 && !Exists(gate + ".held"); ++i) Pause(10);
  ASSERT_TRUE(Exists(gate + ".held")) << "the walk did not reach the held entry";
  // The program runs no event loop now: what shows is what it gave the server beforehand.
  for (const Spot& spot : {kMemo, kListButton, kField, kCopyButton, kMemo}) {
    SCOPED_TRACE(spot.name);
    EXPECT_EQ(watch, PointerAt(app, spot.x, spot.y));
  }
  ASSERT_EQ(0, unlink(gate.c_str()));
  app.DismissDialog("Listing Complete");

  EXPECT_EQ(text, PointerSettledAt(app, kMemo.x, kMemo.y, text))
      << "the memo's own pointer is back";
  EXPECT_NE(watch, PointerAt(app, kField.x, kField.y));
  EXPECT_NE(watch, PointerAt(app, kListButton.x, kListButton.y));
  app.ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(0, app.WaitForExit());
}

TEST(BusyPointerEndToEnd, PointerComesBackWhenAFailureEndsTheWalk) {
  UseTheCursorFont();
  PrivateDesktop desktop(false);
  const PointerImage watch = ImageOfShape(XC_watch);
  const PointerImage text = ImageOfShape(XC_xterm);

  TempDir tree;
  MakeFile(tree / "first.txt", "1");
  MakeFile(tree / kBadAllocMarker, "memory runs out when the walk reaches this entry");
  DesktopSession app(QLX_QUELLIX_BINARY, false,
                     {"LD_PRELOAD=" QLX_FAULT_PRELOAD, "QLX_INJECT_FAULT=walk", kNoCursorTheme,
                      "ASAN_OPTIONS=verify_asan_link_order=0"});
  app.ClickAt(kFieldX, kFieldY);
  app.Type(tree.path());
  app.ClickAt(kListX, kListY);
  ASSERT_NE(0u, app.WaitForWindow("Quellix", 30)) << "the error dialog";
  app.DismissDialog("Quellix");
  ASSERT_TRUE(app.Running());
  EXPECT_EQ(text, PointerSettledAt(app, kMemo.x, kMemo.y, text));
  EXPECT_NE(watch, PointerAt(app, kListButton.x, kListButton.y));
  EXPECT_NE(watch, PointerAt(app, kCopyButton.x, kCopyButton.y));
  app.ClickAt(kQuitX, kQuitY);
  EXPECT_EQ(0, app.WaitForExit());
}

}  // namespace
}  // namespace qlx::testing
