/*
 * Checks in-process, from a table of literal lines, that FullPathOfLine recovers the path from a
 * name, a tab and a path, even where names or folders hold tabs or line feeds.
 */
#include "cli/full_path.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx::cli {
namespace {

// Lines as the walk makes them with the full path as their only detail field.
TEST(FullPathOfLine, CutsThePathOutWhateverTheNameHolds) {
  struct Case {
    const char* name;
    // A folder's name ends with "/" here, its path does not.
    std::string line;
    std::string path;
  };
  // Neither the first nor the last tab before a "/" marks the cut every time: in "x\t/\t/d/x\t"
  // the first would give "/\t/d/x\t", and in "x/\t/d/x/\t/x" the last would give "/x".
  const Case cases[] = {
      {"file", "notes.txt\t/home/user/docs/notes.txt", "/home/user/docs/notes.txt"},
      {"folder", "archive/\t/home/user/docs/archive", "/home/user/docs/archive"},
      {"file in the root", "vmlinuz\t/vmlinuz", "/vmlinuz"},
      {"folder in the root", "etc/\t/etc", "/etc"},
      {"one-byte names", "a\t/b/a", "/b/a"},
      {"tab in the name", "tab\there\t/d/tab\there", "/d/tab\there"},
      {"tab in a folder's name", "x\t/\t/d/x\t", "/d/x\t"},
      {"name that is a tab", "\t\t/d/\t", "/d/\t"},
      {"tabs in the folder path", "f\t/a\tb/\tc/f", "/a\tb/\tc/f"},
      {"line feed in the name", "line\nfeed\t/d/line\nfeed", "/d/line\nfeed"},
      {"folder path ends like a folder line", "x/\t/d/x/\t/x", "/d/x/\t/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.path, FullPathOfLine(c.line));
  }
}

}  // namespace
}  // namespace qlx::cli
