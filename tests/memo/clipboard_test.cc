// Serving a selection request: the text's own bytes in the UTF-8 forms, the bytes GTK 2 gave in
// the older forms, or nothing at all when the memory for them cannot be had; never an abort,
// never a part.
#include "memo/clipboard.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <clocale>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/support/temp_tree.h"

namespace qlx::memo {
namespace {

// What a request answered by clipboard::Serve holds: "refused" when it was refused, otherwise
// the type's name, a space, the format, a space and the data.
std::string Answer(const char* target, std::string_view text) {
  GtkSelectionData data{};
  data.selection = GDK_SELECTION_CLIPBOARD;
  data.display = gdk_display_get_default();
  data.target = gdk_atom_intern(target, FALSE);
  data.length = -1;  // as GTK hands a request over
  clipboard::Serve(&data, text);
  if (data.length < 0) return data.data == nullptr ? "refused" : "refused, with data";
  gchar* type = gdk_atom_name(data.type);
  std::string answer = std::string(type) + " " + std::to_string(data.format) + " " +
                       std::string(reinterpret_cast<const char*>(data.data), data.length);
  g_free(type);
  g_free(data.data);
  return answer;
}

TEST(ClipboardServe, AnswersWithTheTextsOwnBytesOrNothing) {
  static const char kListing[] = "a.txt\t/tmp/x/a.txt\n\xc3\xa9t\xc3\xa9/\n";
  struct Case {
    const char* name;
    const char* target;
    std::string_view text;
    rlim_t address_space;  // RLIM_INFINITY: no limit
    std::string expected;
  };
  const Case cases[] = {
      {"UTF8_STRING", "UTF8_STRING", kListing, RLIM_INFINITY,
       std::string("UTF8_STRING 8 ") + kListing},
      {"the MIME form: line feeds stay line feeds", "text/plain;charset=utf-8", kListing,
       RLIM_INFINITY, std::string("text/plain;charset=utf-8 8 ") + kListing},
      {"empty text", "UTF8_STRING", "", RLIM_INFINITY, "UTF8_STRING 8 "},
      {"the store marker", "SAVE_TARGETS", kListing, RLIM_INFINITY, "NULL 32 "},
      // Neither is read: the length or the failed allocation refuses first.
      {"longer than G_MAXINT", "UTF8_STRING", std::string_view(kListing, std::size_t(G_MAXINT) + 1),
       RLIM_INFINITY, "refused"},
      {"a copy that memory cannot hold", "UTF8_STRING", std::string_view(kListing, 1u << 30),
       rlim_t(256) << 20, "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In a child: an abort, or a read past the text, shows as a signal instead of ending the
    // test program.
    const testing::ChildOutcome outcome = testing::RunInChild([&c] {
      if (c.address_space != RLIM_INFINITY) {
        const rlimit limit{.rlim_cur = c.address_space, .rlim_max = RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("setrlimit failed");
      }
      return Answer(c.target, c.text);
    });
    if (!outcome.exited) {
      ADD_FAILURE() << "ended by signal " << outcome.signal;
      continue;
    }
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(c.expected, outcome.output);
  }
}

// The older forms, with the bytes GTK 2.24's gtk_selection_data_set_text gave for the same text
// (recorded with it): STRING is Latin-1 with escapes, without control characters; TEXT and
// COMPOUND_TEXT are ISO 2022 under a UTF-8 locale; under LANG=C only text of the locale's
// character set is compound text, so TEXT falls back on STRING and COMPOUND_TEXT is refused.
TEST(ClipboardServe, OlderFormsGiveWhatGtkGave) {
  // "café", a tab, "€", a control byte, "日" and a line feed.
  static const char kMixed[] = "caf\xc3\xa9\t\xe2\x82\xac\x01\xe6\x97\xa5\n";
  static const char kMixedLatin1[] = "caf\xe9\t\\u20ac\\u65e5\n";
  static const char kMixedIso2022[] = "caf\xe9\t\x1b-b\xa4\x1b$(BF|\x1b(B\n";
  struct Case {
    const char* name;
    const char* locale;
    const char* target;
    std::string_view text;
    std::string expected;
  };
  const Case cases[] = {
      {"STRING", "C.UTF-8", "STRING", kMixed, std::string("STRING 8 ") + kMixedLatin1},
      {"TEXT", "C.UTF-8", "TEXT", kMixed, std::string("COMPOUND_TEXT 8 ") + kMixedIso2022},
      {"COMPOUND_TEXT", "C.UTF-8", "COMPOUND_TEXT", kMixed,
       std::string("COMPOUND_TEXT 8 ") + kMixedIso2022},
      {"STRING under C", "C", "STRING", kMixed, std::string("STRING 8 ") + kMixedLatin1},
      {"TEXT under C: STRING", "C", "TEXT", kMixed, std::string("STRING 8 ") + kMixedLatin1},
      {"COMPOUND_TEXT under C: none", "C", "COMPOUND_TEXT", kMixed, "refused"},
      {"ASCII under C", "C", "TEXT", "a\tb\x01\n", "COMPOUND_TEXT 8 a\tb\n"},
      {"ASCII COMPOUND_TEXT under C", "C", "COMPOUND_TEXT", "plain.txt\n",
       "COMPOUND_TEXT 8 plain.txt\n"},
      {"line ends and C1 controls", "C.UTF-8", "STRING", "x\r\ny\rz\xc2\x85\x7f\n",
       "STRING 8 x\ny\nz\n"},
      {"beyond the first plane", "C.UTF-8", "STRING", "\xf0\x9f\x98\x80.txt\n",
       "STRING 8 \\U0001f600.txt\n"},
      {"beyond the first plane as compound text", "C.UTF-8", "COMPOUND_TEXT",
       "\xf0\x9f\x98\x80.txt\n", "COMPOUND_TEXT 8 \x1b%G\xf0\x9f\x98\x80\x1b%@.txt\n"},
      {"Japanese", "C.UTF-8", "COMPOUND_TEXT", "\xe6\x97\xa5\xe6\x9c\xac.txt\n",
       "COMPOUND_TEXT 8 \x1b$(BF|K\\\x1b(B.txt\n"},
      {"euro", "C.UTF-8", "TEXT", "\xe2\x82\xacuro.txt\n", "COMPOUND_TEXT 8 \x1b-b\xa4uro.txt\n"},
      {"empty STRING", "C.UTF-8", "STRING", "", "STRING 8 "},
  };
  // In this process: the conversions talk to the X server, whose connection a child would share.
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(nullptr, std::setlocale(LC_ALL, c.locale));
    const std::string answer = Answer(c.target, c.text);
    std::setlocale(LC_ALL, locale.c_str());
    EXPECT_EQ(c.expected, answer);
  }
}

// The bytes of address space this process has mapped now.
rlim_t MappedBytes() {
  std::ifstream file("/proc/self/status");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("VmSize:", 0) == 0) return rlim_t(std::stoull(line.substr(7))) * 1024;
  }
  return 0;
}

// All or nothing in the older forms too: a conversion that memory cannot hold refuses the
// request, where GDK's converters would abort the program. With 16 MiB to spare no copy of the
// text fits; with 96 MiB the text's own copy does, and Xlib's compound text does not.
TEST(ClipboardServe, OlderFormsWithoutMemoryAreRefused) {
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  std::string text;
  text.reserve(64 * kMiB);
  while (text.size() + 2 <= 64 * kMiB) text += "\xc3\xa9";
  struct Case {
    const char* target;
    std::size_t headroom;
  };
  const Case cases[] = {{"STRING", 16 * kMiB},
                        {"TEXT", 16 * kMiB},
                        {"COMPOUND_TEXT", 16 * kMiB},
                        {"TEXT", 96 * kMiB},
                        {"COMPOUND_TEXT", 96 * kMiB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " with " + std::to_string(c.headroom / kMiB) + " MiB");
    const testing::ChildOutcome outcome = testing::RunInChild([&] {
      if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) return std::string("no locale");
      const rlimit tight{.rlim_cur = MappedBytes() + rlim_t(c.headroom), .rlim_max = RLIM_INFINITY};
      if (setrlimit(RLIMIT_AS, &tight) != 0) return std::string("setrlimit failed");
      return Answer(c.target, text);
    });
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.signal;
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ("refused", outcome.output);
  }
}

TEST(ClipboardHandOver, BoundIsTenSecondsAndOneMoreForEveryFourMebibytes) {
  struct Case {
    std::size_t bytes;
    long seconds;
  };
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  const Case cases[] = {
      {0, 10}, {4 * kMiB - 1, 10}, {4 * kMiB, 11}, {40 * kMiB, 20}, {4096, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.seconds, clipboard::HandOverBound(c.bytes).count());
  }
}

}  // namespace
}  // namespace qlx::memo
