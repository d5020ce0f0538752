// Serving a selection request: the text's own bytes in each offered form, or nothing at all
// when the copy GTK needs cannot be had; never an abort, never a part.
#include "memo/clipboard.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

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

}  // namespace
}  // namespace qlx::memo
