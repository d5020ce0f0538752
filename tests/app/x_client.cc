/*
 * Asks an X server about windows and pointer, and sends it close requests, over a connection
 * opened for each call and closed at its end. The waiting functions hand a condition to one
 * polling loop, which repeats it until it holds or time runs out; the others ask once. The only
 * state shared between calls is Xlib's error handler, which belongs to the whole process: it is
 * swapped while windows that may vanish are asked about, then put back. Calls that swap it must
 * therefore not overlap in several threads.
 */
#include "tests/app/x_client.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace qlx::testing {
namespace {

using Clock = std::chrono::steady_clock;

struct DisplayClose {
  void operator()(Display* display) const noexcept { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

// A window that is gone while being asked about is no failure of the test: the answer is
// simply "not there".
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Asks the X server until `condition` holds or `seconds` have passed; each round is one round
// trip to the server, with a short rest between rounds so as not to flood it.
bool AskUntil(double seconds, const std::function<bool(Display*)>& condition) {
  // Without a display the answer is false at once, the same as when the time runs out.
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  // Xlib's default handler ends the process on an error such as BadWindow. With this one in place
  // the failed request just returns 0, which the conditions read as an answer.
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  bool held = false;
  // The condition comes before the clock, so it is asked at least once even with `seconds` at 0.
  while (!(held = condition(display.get())) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XSetErrorHandler(previous);
  return held;
}

// Climbs from `window` through its parents; the window itself counts as inside. The climb stops at
// the root before comparing it, so the root as `ancestor` gives false. A focus of PointerRoot is
// no real window: XQueryTree fails on it and the answer is false too.
bool IsInside(Display* display, Window window, Window ancestor) {
  const Window root = DefaultRootWindow(display);
  while (window != None && window != root) {
    if (window == ancestor) return true;
    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root_return, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    window = parent;
  }
  return false;
}

// Looks only at direct children of the root: window managers leave override-redirect windows
// unframed, so they stay there. A child destroyed after the tree was read fails
// XGetWindowAttributes and is skipped, which needs IgnoreErrors installed by the caller.
std::vector<unsigned long> Popups(Display* display) {
  std::vector<unsigned long> popups;
  Window root_return = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) ==
      0) {
    return popups;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.override_redirect && attributes.map_state == IsViewable) {
      popups.push_back(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return popups;
}

}  // namespace

bool DisplayReachable() { return DisplayPtr(XOpenDisplay(nullptr)) != nullptr; }

bool SendCloseRequest(unsigned long id) {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  // 32 tells the server that the data are the longs in data.l.
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(display.get(), id, False, NoEventMask, &event);
  // Waits until the server has handled the request. True then means sent, not closed: the program
  // may still take its time or refuse.
  XSync(display.get(), False);
  return true;
}

bool WaitForFocus(unsigned long id, double seconds) {
  return AskUntil(seconds, [id](Display* display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return IsInside(display, focus, id);
  });
}

bool WaitForPointerAt(unsigned long id, int x, int y, double seconds) {
  return AskUntil(seconds, [&](Display* display) {
    Window root = None;
    Window child = None;
    int root_x = 0;
    int root_y = 0;
    int window_x = 0;
    int window_y = 0;
    unsigned int mask = 0;
    // XQueryPointer gives 0 when the pointer is on another screen, and the coordinates then don't
    // count.
    return XQueryPointer(display, id, &root, &child, &root_x, &root_y, &window_x, &window_y,
                         &mask) != 0 &&
           window_x == x && window_y == y;
  });
}

std::vector<unsigned long> MappedPopups() {
  DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return {};
  XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
  std::vector<unsigned long> popups = Popups(display.get());
  XSetErrorHandler(previous);
  return popups;
}

// `before` has to be taken before the action that opens the popup, or the popup is already in it
// and never counts as new.
unsigned long WaitForNewPopup(const std::vector<unsigned long>& before, double seconds) {
  unsigned long found = 0;
  AskUntil(seconds, [&](Display* display) {
    for (unsigned long popup : Popups(display)) {
      // With several new ones the last wins, which is the topmost, as XQueryTree lists children
      // from bottom to top.
      if (std::find(before.begin(), before.end(), popup) == before.end()) found = popup;
    }
    return found != 0;
  });
  return found;
}

bool WaitForUnmapped(unsigned long id, double seconds) {
  return AskUntil(seconds, [id](Display* display) {
    XWindowAttributes attributes;
    // Failing to get the attributes means the window is gone, which counts as unmapped. So does a
    // window that is mapped inside an unmapped parent, since that is not viewable.
    return XGetWindowAttributes(display, id, &attributes) == 0 ||
           attributes.map_state != IsViewable;
  });
}

}  // namespace qlx::testing
