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

// What a run from start to Quit left behind.
struct QuitRun {
  std::string copied;      // the clipboard while the program ran
  std::string after_quit;  // the clipboard once it had ended
  unsigned long after_quit_owner = 0;
  int exit_status = -1;
  unsigned long program = 0;  // the program's X client
  std::vector<ProtocolRecord> records;
};

QuitRun ListCopyAndQuit(ProtocolRecorder& recorder) {
  TempDir tree;
  MakeFile(tree / kFileName, "x");
  QuitRun run;
  DesktopSession app(QLX_QUELLIX_BINARY);
  run.program = recorder.ClientOf(app.window());
  app.ClickAt(kFieldX, kFieldY);
  app.Type(tree.path());
  app.ClickAt(kListX, kListY);
  app.DismissDialog("Listing Complete");
  app.ClickAt(kCopyX, kCopyY);
  app.DismissDialog("Copy Complete");
  run.copied = ReadClipboard();
  app.ClickAt(kQuitX, kQuitY);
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

// The Quit button's release: the last button event the program received.
std::optional<std::size_t> QuitRelease(const QuitRun& run) {
  std::optional<std::size_t> release;
  for (std::size_t i = 0; i < run.records.size(); ++i) {
    const ProtocolRecord& r = run.records[i];
    if (r.kind == ProtocolRecord::Kind::kEvent && r.client == run.program &&
        r.Code() == x_code::kButtonRelease) {
      release = i;
    }
  }
  return release;
}

// Milliseconds by the server's clock from the release of the Quit button to the end of the
// program's connection; reported, not judged: timing belongs to the benchmarks.
void ReportQuitTime(const QuitRun& run, const char* desktop) {
  std::optional<std::size_t> release = QuitRelease(run);
  std::optional<std::size_t> end = release ? ProgramEnd(run, *release) : std::nullopt;
  ASSERT_TRUE(release && end) << "the Quit click or the program's end went unrecorded";
  long milliseconds =
      static_cast<long>(run.records[*end].server_time - run.records[*release].server_time);
  std::printf("Quit to exit %s: %ld ms by the X server's clock\n", desktop, milliseconds);
  ::testing::Test::RecordProperty("quit_milliseconds", static_cast<int>(milliseconds));
}

TEST(ClipboardAtQuit, TheManagerFetchesTheListingBeforeTheProgramEndsAndKeepsIt) {
  PrivateDesktop desktop(/*clipboard_manager=*/true);
  ProtocolRecorder recorder;
  const unsigned long manager = recorder.ClientOf(desktop.manager_window());
  const unsigned long clipboard_manager = recorder.Atom("CLIPBOARD_MANAGER");
  const unsigned long save_targets = recorder.Atom("SAVE_TARGETS");
  const unsigned long clipboard = recorder.Atom("CLIPBOARD");
  const unsigned long utf8_string = recorder.Atom("UTF8_STRING");

  QuitRun run = ListCopyAndQuit(recorder);
  EXPECT_EQ(kListing, run.copied);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ(kListing, run.after_quit) << "the listing outlives the program";
  EXPECT_EQ(manager, recorder.ClientOf(run.after_quit_owner)) << "the manager serves it";
  ReportQuitTime(run, "with the clipboard manager");
  ASSERT_TRUE(QuitRelease(run));

  const std::vector<ProtocolRecord>& records = run.records;
  // 1. At Quit the program asks the manager to store the clipboard.
  std::optional<std::size_t> ask = Find(records, 0, [&](const ProtocolRecord& r) {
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
  // 3. ... and the program writes the listing, as UTF-8 text, onto the manager's window.
  std::optional<std::size_t> listing = Find(records, *request, [&](const ProtocolRecord& r) {
    if (r.kind != ProtocolRecord::Kind::kRequest || r.client != run.program ||
        r.Code() != x_code::kChangeProperty || recorder.ClientOf(r.Card32(4)) != manager ||
        r.Card32(12) != utf8_string) {
      return false;
    }
    std::size_t length = r.Card32(20);
    return r.bytes.size() >= 24 + length &&
           std::string(r.bytes.begin() + 24, r.bytes.begin() + 24 + length) == kListing;
  });
  ASSERT_TRUE(listing) << "the listing never went to the manager after the program's call";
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
  ReportQuitTime(run, "without a clipboard manager");
}

}  // namespace
}  // namespace qlx::testing
