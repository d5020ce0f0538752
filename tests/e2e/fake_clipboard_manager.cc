/*
 * Forks a child that takes CLIPBOARD_MANAGER over its own X connection and runs an event loop
 * until it is killed or exits on an error. Child and test share one pipe, on which single bytes
 * report first ownership, then the stall. The constructor consumes the first byte, so
 * WaitUntilStalled can only be answered by the second. No conduct ever sends the reply to
 * SAVE_TARGETS.
 */
#include "tests/e2e/fake_clipboard_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace qlx::testing {
namespace {

// What the child tells the test, one byte each.
constexpr char kOwns = 'o';
constexpr char kStalled = 's';

void Tell(int fd, char word) {
  while (write(fd, &word, 1) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void RunManager(ManagerConduct conduct, int to_parent) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) _exit(1);
  const Window root = DefaultRootWindow(display);
  const Window owner = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  // A window apart from the owner: destroying the owner would also give up CLIPBOARD_MANAGER.
  const Window requestor = conduct == ManagerConduct::kDropsItsRequestor
                               ? XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
                               : owner;
  XSelectInput(display, requestor, PropertyChangeMask);
  const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
  const Atom save_targets = XInternAtom(display, "SAVE_TARGETS", False);
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  const Atom property = XInternAtom(display, "QLX_FAKE_MANAGER", False);
  XSetSelectionOwner(display, manager, owner, CurrentTime);
  // XSetSelectionOwner returns no verdict, so the owner is read back; the round trip also ensures
  // the claim is in force before the test hears of it.
  if (XGetSelectionOwner(display, manager) != owner) _exit(1);
  Tell(to_parent, kOwns);
  bool fetching = false;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionRequest && event.xselectionrequest.selection == manager &&
        event.xselectionrequest.target == save_targets &&
        conduct != ManagerConduct::kNeverAnswers && !fetching) {
      fetching = true;
      XConvertSelection(display, clipboard, utf8, property, requestor,
                        event.xselectionrequest.time);
      XFlush(display);
    } else if (event.type == SelectionNotify && event.xselection.selection == clipboard &&
               event.xselection.property == property) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      // A read of length 0 without deletion learns the type and leaves the property in place.
      XGetWindowProperty(display, requestor, property, 0, 0, False, AnyPropertyType, &type, &format,
                         &items, &after, &data);
      if (data != nullptr) XFree(data);
      if (type != incr) _exit(2);  // the test's listing is too short for a transfer in pieces
      // Deleting the INCR property asks for the first piece.
      XDeleteProperty(display, requestor, property);
      XFlush(display);
    } else if (event.type == PropertyNotify && event.xproperty.atom == property &&
               event.xproperty.state == PropertyNewValue && fetching) {
      // The first piece has come; it is never taken, so the program waits for its deletion.
      if (conduct == ManagerConduct::kDropsItsRequestor) XDestroyWindow(display, requestor);
      // The round trip has the server carry out the destruction before the test is told.
      XSync(display, False);
      Tell(to_parent, kStalled);
      // Staying alive keeps the display connection open, and with it the owner window and the
      // selection.
      for (;;) pause();
    }
  }
}

// Waits for `word` from `fd`. @return false on time-out or end of file.
bool Hear(int fd, char word, double seconds) {
  pollfd poll_fd{fd, POLLIN, 0};
  // 10 seconds become 10000 ms; a child that exits early closes the pipe, so read returns 0 and
  // the answer is false without the full wait.
  if (poll(&poll_fd, 1, int(seconds * 1000)) <= 0) return false;
  char heard = 0;
  return read(fd, &heard, 1) == 1 && heard == word;
}

}  // namespace

FakeClipboardManager::FakeClipboardManager(ManagerConduct conduct) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    close(channel[0]);
    RunManager(conduct, channel[1]);
  }
  // With this copy open, the child's death would never show as end of file.
  close(channel[1]);
  from_child_ = channel[0];
  if (!Hear(from_child_, kOwns, 10)) {
    // The destructor does not run when a constructor throws.
    Kill();
    throw std::runtime_error("the fake clipboard manager did not take CLIPBOARD_MANAGER");
  }
}

FakeClipboardManager::~FakeClipboardManager() {
  Kill();
  if (from_child_ >= 0) close(from_child_);
}

bool FakeClipboardManager::WaitUntilStalled(double seconds) {
  return Hear(from_child_, kStalled, seconds);
}

void FakeClipboardManager::Kill() {
  // Makes a second call harmless: kill with pid -1 would signal every process it may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

}  // namespace qlx::testing
