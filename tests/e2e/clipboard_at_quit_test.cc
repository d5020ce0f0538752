// The clipboard when the program ends: on a desktop with a clipboard manager, the listing that
// Copy put there is handed to the manager while Quit ends the program, and stays on the
// clipboard afterwards. The X server's own record of the program's connection shows the
// hand-over, because this manager also copies every new clipboard owner by itself: the text
// after Quit alone would not tell that the program offered it.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/desktop_session.h"
#include "tests/e2e/private_desktop.h"
#include "tests/e2e/protocol_recorder.h"
#include "tests/e2e/window_points.h"
#include "tests/support/temp_tree.h"

namespace qlx::testing {
namespace {

// The one file of the listed folder, and so the whole listing.
constexpr const char* kFileName = "kept after quit.txt";
constexpr const char* kListing = "kept after quit.txt\n";

// How the program is asked to end.
enum class Ending { kQuitButton, kCloseButton };

// What a run from start to Quit left behind.
struct QuitRun {
  std::string copied;      // the clipboard while the program ran
  std::string after_quit;  // the clipboard once it had ended
  unsigned long after_quit_owner = 0;
  int exit_status = -1;
  unsigned long program = 0;  // the program's X client
  unsigned long window = 0;   // its main window
  std::vector<ProtocolRecord> records;
};

QuitRun ListCopyAndQuit(ProtocolRecorder& recorder, Ending ending = Ending::kQuitButton) {
  TempDir tree;
  MakeFile(tree / kFileName, "x");
  QuitRun run;
  DesktopSession app(QLX_QUELLIX_BINARY);
  run.program = recorder.ClientOf(app.window());
  run.window = app.window();
  app.ClickAt(kFieldX, kFieldY);
  app.Type(tree.path());
  app.ClickAt(kListX, kListY);
  app.DismissDialog("Listing Complete");
  app.ClickAt(kCopyX, kCopyY);
  app.DismissDialog("Copy Complete");
  run.copied = ReadClipboard();
  if (ending == Ending::kQuitButton) {
    app.ClickAt(kQuitX, kQuitY);
  } else {
    app.MoveTo(kQuitX, kQuitY);
    app.CloseWindow();
  }
  run.exit_status = app.WaitForExit();
  run.records = recorder.Stop();
  run.after_quit = ReadClipboard();
  run.after_quit_owner = SelectionOwner("CLIPBOARD");
  return run;
}

// The first record from `from` on that `matches`, or nullopt.
template <typename Match>
std::optional<std::size_t> Find(const std::vector<ProtocolRecord>& records, std::size_t from,
                                Match matches) {
  for (std::size_t i = from; i < records.size(); ++i) {
    if (matches(records[i])) return i;
  }
  return std::nullopt;
}

// The end of the program's connection after record `from` (the server hands a client's
// resource id base to a new client once the old one has gone, so earlier ends are others').
std::optional<std::size_t> ProgramEnd(const QuitRun& run, std::size_t from) {
  return Find(run.records, from, [&](const ProtocolRecord& r) {
    return r.kind == ProtocolRecord::Kind::kClientDied && r.client == run.program;
  });
}

// Where the user asked the program to end: the Quit button's release (the last button event
// the program received), or the close request sent to its window.
std::optional<std::size_t> EndAsked(const QuitRun& run, Ending ending) {
  std::optional<std::size_t> asked;
  for (std::size_t i = 0; i < run.records.size(); ++i) {
    const ProtocolRecord& r = run.records[i];
    if (ending == Ending::kQuitButton
            ? r.kind == ProtocolRecord::Kind::kEvent && r.client == run.program &&
                  r.Code() == x_code::kButtonRelease
            : r.kind == ProtocolRecord::Kind::kRequest && r.Code() == x_code::kSendEvent &&
                  r.Card32(4) == run.window) {
      asked = i;
    }
  }
  return asked;
}

// The program's request that takes its main window off the screen, after record `from`.
std::optional<std::size_t> WindowUnmapped(const QuitRun& run, std::size_t from) {
  return Find(run.records, from, [&](const ProtocolRecord& r) {
    return r.kind == ProtocolRecord::Kind::kRequest && r.client == run.program &&
           r.Code() == x_code::kUnmapWindow && r.Card32(4) == run.window;
  });
}

// Milliseconds by the server's clock from the user's request to end to the end of the
// program's connection (and to its window's unmapping, when it was unmapped); reported, not
// judged: timing belongs to the benchmarks.
void ReportQuitTime(const QuitRun& run, Ending ending, const char* desktop) {
  std::optional<std::size_t> asked = EndAsked(run, ending);
  std::optional<std::size_t> end = asked ? ProgramEnd(run, *asked) : std::nullopt;
  ASSERT_TRUE(asked && end) << "the request to end or the program's end went unrecorded";
  const unsigned long start = run.records[*asked].server_time;
  long milliseconds = static_cast<long>(run.records[*end].server_time - start);
  std::printf("%s to exit %s: %ld ms by the X server's clock\n",
              ending == Ending::kQuitButton ? "Quit" : "Close button", desktop, milliseconds);
  ::testing::Test::RecordProperty("quit_milliseconds", static_cast<int>(milliseconds));
  if (std::optional<std::size_t> unmapped = WindowUnmapped(run, *asked)) {
    std::printf("  and to the window's unmapping: %ld ms\n",
                static_cast<long>(run.records[*unmapped].server_time - start));
  }
}

// With a clipboard manager, Quit and the title bar's close button alike: the window goes at
// once, the program then hands the listing to the manager, in the one form it offers for
// storing, and ends when the manager has it.
TEST(ClipboardAtQuit, TheManagerFetchesTheListingBeforeTheProgramEndsAndKeepsIt) {
  for (Ending ending : {Ending::kQuitButton, Ending::kCloseButton}) {
    SCOPED_TRACE(ending == Ending::kQuitButton ? "Quit button" : "close button");
    PrivateDesktop desktop(/*clipboard_manager=*/true);
    ProtocolRecorder recorder;
    const unsigned long manager = recorder.ClientOf(desktop.manager_window());
    const unsigned long clipboard_manager = recorder.Atom("CLIPBOARD_MANAGER");
    const unsigned long save_targets = recorder.Atom("SAVE_TARGETS");
    const unsigned long clipboard = recorder.Atom("CLIPBOARD");
    const unsigned long utf8_string = recorder.Atom("UTF8_STRING");

    QuitRun run = ListCopyAndQuit(recorder, ending);
    EXPECT_EQ(kListing, run.copied);
    EXPECT_EQ(0, run.exit_status);
    EXPECT_EQ(kListing, run.after_quit) << "the listing outlives the program";
    EXPECT_EQ(manager, recorder.ClientOf(run.after_quit_owner)) << "the manager serves it";
    ReportQuitTime(run, ending, "with the clipboard manager");
    std::optional<std::size_t> asked = EndAsked(run, ending);
    ASSERT_TRUE(asked);

    const std::vector<ProtocolRecord>& records = run.records;
    // 1. At Quit the program asks the manager to store the clipboard.
    std::optional<std::size_t> ask = Find(records, *asked, [&](const ProtocolRecord& r) {
      return r.kind == ProtocolRecord::Kind::kRequest && r.client == run.program &&
             r.Code() == x_code::kConvertSelection && r.Card32(8) == clipboard_manager &&
             r.Card32(12) == save_targets;
    });
    ASSERT_TRUE(ask) << "no ConvertSelection of CLIPBOARD_MANAGER to SAVE_TARGETS";
    // 2. The manager then asks the program for the clipboard ...
    std::optional<std::size_t> request = Find(records, *ask, [&](const ProtocolRecord& r) {
      return r.kind == ProtocolRecord::Kind::kEvent && r.client == run.program &&
             r.Code() == x_code::kSelectionRequest && r.Card32(16) == clipboard &&
             recorder.ClientOf(r.Card32(12)) == manager;
    });
    ASSERT_TRUE(request) << "the manager did not ask for the clipboard after the program's call";
    // ... by then the window has gone: the user does not wait for the hand-over.
    std::optional<std::size_t> unmapped = WindowUnmapped(run, *asked);
    ASSERT_TRUE(unmapped) << "the window stayed on the screen";
    EXPECT_LT(*unmapped, *request) << "the window stayed while the manager fetched the listing";
    // 3. ... and the program writes the listing, as UTF-8 text, onto the manager's window, once:
    // in the one form it offered for storing, not in every text form it serves.
    auto listing_written = [&](const ProtocolRecord& r) {
      if (r.kind != ProtocolRecord::Kind::kRequest || r.client != run.program ||
          r.Code() != x_code::kChangeProperty || recorder.ClientOf(r.Card32(4)) != manager) {
        return false;
      }
      std::size_t length = r.Card32(20);
      return r.bytes.size() >= 24 + length &&
             std::string(r.bytes.begin() + 24, r.bytes.begin() + 24 + length) == kListing;
    };
    std::optional<std::size_t> listing = Find(records, *request, listing_written);
    ASSERT_TRUE(listing) << "the listing never went to the manager after the program's call";
    EXPECT_EQ(utf8_string, records[*listing].Card32(12));
    EXPECT_FALSE(Find(records, *listing + 1, listing_written))
        << "the manager was handed the listing more than once";
    // 4. The manager says it is done, and only then does the program end.
    std::optional<std::size_t> done = Find(records, *listing, [&](const ProtocolRecord& r) {
      return r.kind == ProtocolRecord::Kind::kEvent && r.client == run.program &&
             r.Code() == x_code::kSelectionNotify && r.Card32(12) == clipboard_manager &&
             r.Card32(16) == save_targets;
    });
    ASSERT_TRUE(done) << "the manager never confirmed the store";
    std::optional<std::size_t> end = ProgramEnd(run, *ask);
    ASSERT_TRUE(end) << "the program's connection did not end";
    EXPECT_GT(*end, *done) << "the program ended before the manager had the listing";
  }
}

TEST(ClipboardAtQuit, WithoutAManagerQuitEndsAtOnceAndTheListingGoesWithTheProgram) {
  PrivateDesktop desktop(/*clipboard_manager=*/false);
  ProtocolRecorder recorder;
  ASSERT_EQ(0u, SelectionOwner("CLIPBOARD_MANAGER"));
  const unsigned long clipboard_manager = recorder.Atom("CLIPBOARD_MANAGER");

  QuitRun run = ListCopyAndQuit(recorder);
  EXPECT_EQ(kListing, run.copied);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ("", run.after_quit);
  EXPECT_EQ(0u, run.after_quit_owner);
  EXPECT_FALSE(Find(run.records, 0, [&](const ProtocolRecord& r) {
    return r.kind == ProtocolRecord::Kind::kRequest && r.Code() == x_code::kConvertSelection &&
           r.Card32(8) == clipboard_manager;
  })) << "nothing to wait for without a manager";
  ReportQuitTime(run, Ending::kQuitButton, "without a clipboard manager");
}

}  // namespace
}  // namespace qlx::testing
