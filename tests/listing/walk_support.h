// What the listing tests share: sinks for the walker's lines and failures, an independent walk
// of a real tree that says what a listing must hold, a guard for the local offset and the table
// of line-format examples.
#ifndef QLX_TESTS_LISTING_WALK_SUPPORT_H_
#define QLX_TESTS_LISTING_WALK_SUPPORT_H_

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "listing/list_folder.h"
#include "listing/listing_line.h"
#include "listing/local_offset.h"
#include "tests/support/temp_tree.h"

namespace qlx::listing::testing {

/// Keeps every appended line; `on_append` runs first and may throw or change the tree.
struct VectorMemo final : LineSink {
  void Append(const LineParts& parts) override {
    BuildListingLine(line, parts);
    if (on_append) on_append(line);
    lines.push_back(line);
  }
  std::vector<std::string> lines;
  std::string line;
  std::function<void(std::string_view)> on_append;
};

/// Keeps each folder failure as a "path: errno value" line, in order.
struct FailureLog final : FolderFailureSink {
  void FolderFailed(std::string_view path, int error) override {
    failures.push_back(std::string(path) + ": " + std::to_string(error));
  }
  std::vector<std::string> failures;
};

/// The walk's choices; the walk reads every folder itself unless `read_ahead` says otherwise,
/// so that what a test counts (descriptors, threads) does not hang on how busy the machine is.
inline ListChoices Choices(ShowMode show, bool scan, LineFields fields = {},
                           ListChoices::ReadAhead read_ahead = ListChoices::ReadAhead::kNever) {
  ListChoices choices;
  choices.show = show;
  choices.scan_sub_folders = scan;
  choices.fields = fields;
  choices.read_ahead = read_ahead;
  return choices;
}

inline std::vector<std::string> List(std::string_view folder, ShowMode show, bool scan,
                                     LineFields fields = {}, int* folders_walked = nullptr) {
  VectorMemo memo;
  const std::size_t walked = ListFolder(folder, Choices(show, scan, fields), memo);
  if (folders_walked != nullptr) *folders_walked = static_cast<int>(walked);
  return memo.lines;
}

/// The listing as documented, computed straight from readdir and stat: entries in the order
/// the folder reads them, hidden names and anything but files and folders left out, a folder's
/// lines before its sub-folders', sub-folders in the order found. A path that fits one system
/// call is asked by its full path (so the system's budget of links per path applies); a longer
/// one relative to its folder, which this walk keeps open. `folder` must be absolute and clean;
/// `folder_fd` is that folder, open, and is closed here. Only for trees without cycles.
inline void OracleWalk(int folder_fd, const std::string& folder, ShowMode show, bool scan,
                       LineFields fields, std::vector<std::string>& out) {
  DIR* dir = fdopendir(folder_fd);
  if (dir == nullptr) {
    close(folder_fd);
    return;
  }
  std::vector<std::string> sub_folders;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.size() >= 2 && name[0] == '.' && name[1] != '.') continue;
    std::string path = folder + "/" + name;
    struct stat status;
    const int queried = path.size() < PATH_MAX ? stat(path.c_str(), &status)
                                               : fstatat(dirfd(dir), name.c_str(), &status, 0);
    if (queried != 0) continue;
    const bool is_folder = S_ISDIR(status.st_mode);
    if (!is_folder && !S_ISREG(status.st_mode)) continue;
    if (is_folder && scan) sub_folders.push_back(name);
    const bool keep = show == ShowMode::kFilesAndFolders ||
                      (show == ShowMode::kFiles && !is_folder) ||
                      (show == ShowMode::kFolders && is_folder);
    if (!keep) continue;
    std::string line = name + (is_folder ? "/" : "");
    if (fields.full_path) line += "\t" + path;
    if (fields.size) line += "\t" + (is_folder ? std::string("-") : std::to_string(status.st_size));
    if (fields.date) {
      time_t local = status.st_mtime + LocalOffset();
      struct tm parts;
      gmtime_r(&local, &parts);
      char text[32];
      strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
      line += "\t";
      line += text;
    }
    out.push_back(line);
  }
  for (const std::string& name : sub_folders) {
    const std::string path = folder + "/" + name;
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int fd = path.size() < PATH_MAX ? open(path.c_str(), flags)
                                          : openat(dirfd(dir), name.c_str(), flags);
    if (fd >= 0) OracleWalk(fd, path, show, scan, fields, out);
  }
  closedir(dir);
}

inline std::vector<std::string> Oracle(const std::string& folder, ShowMode show, bool scan,
                                       LineFields fields = {}) {
  std::vector<std::string> out;
  const int fd = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) OracleWalk(fd, folder, show, scan, fields, out);
  return out;
}

/// Every kind of entry a folder can hold, without a cycle (the oracle walks none): files and
/// folders, links to each and links to links, dangling links and a link loop, links to a hidden
/// folder, a FIFO and a device, hidden names, a FIFO and a socket at two levels, and the folders
/// "locked" (no rights) and "unsearchable" (read only), both for the user RunUnprivileged runs as.
inline void MakeEveryKindTree(const std::string& root) {
  using qlx::testing::MakeFifo;
  using qlx::testing::MakeSocket;
  qlx::testing::MakeTree(root, {"file.txt=abc",
                                "empty",
                                "folder/",
                                "folder/inner.txt=12345",
                                "folder/sub/",
                                "folder/sub/deep.txt",
                                "folder/to_up_file->../file.txt",
                                "to_file->file.txt",
                                "to_folder->folder",
                                "to_to_folder->to_folder",
                                "to_sub->folder/sub",
                                "dangling->nowhere",
                                "loop->loop",
                                ".hidden.txt",
                                ".hidden_folder/",
                                ".hidden_folder/x.txt",
                                "..notes",
                                "...dots/",
                                "...dots/y.txt",
                                "to_hidden->.hidden_folder",
                                "to_fifo->fifo",
                                "to_device->/dev/null",
                                "locked/",
                                "locked/l.txt",
                                "locked/l_sub/",
                                "unsearchable/",
                                "unsearchable/u.txt",
                                "unsearchable/u_sub/",
                                "unsearchable/u_sub/w.txt"});
  MakeFifo(root + "/fifo");
  MakeSocket(root + "/socket");
  MakeFifo(root + "/folder/sub/fifo");
  MakeSocket(root + "/folder/socket");
  qlx::testing::ChangeMode(root + "/locked", qlx::testing::ModeForUnprivileged(0));
  qlx::testing::ChangeMode(root + "/unsearchable", qlx::testing::ModeForUnprivileged(4));
}

/// `levels` folders deep below `root` ("d0/d1/..."), with two more folders holding a file ("pN",
/// "qN") and a file "f" at every level: deeper than the walk keeps folders open, with folders
/// left to walk at every level. Names differ from level to level, so that a file system that
/// orders names by their hash puts the deep one last at some levels only.
inline void MakeDeepTree(const std::string& root, int levels) {
  std::string level = root;
  for (int i = 0; i < levels; ++i) {
    const std::string n = std::to_string(i);
    qlx::testing::MakeTree(level, {"p" + n + "/", "p" + n + "/fp", "d" + n + "/", "q" + n + "/",
                                   "q" + n + "/fq", "f"});
    level += "/d" + n;
  }
}

/// Folders D0 to D`last` in `root`, each holding a file "fileN" and, but the last, a link "n" to
/// the next folder: walked from D0, the full paths pass through ever more links, up to `last`.
inline void MakeLinkChain(const std::string& root, int last) {
  for (int i = 0; i <= last; ++i) {
    const std::string folder = root + "/D" + std::to_string(i);
    qlx::testing::MakeFolder(folder);
    qlx::testing::MakeFile(folder + "/file" + std::to_string(i));
    if (i < last) qlx::testing::MakeLink("../D" + std::to_string(i + 1), folder + "/n");
  }
}

/// Sets the process's local offset while it lives; the previous one comes back however the
/// test ends.
class ScopedLocalOffset {
 public:
  explicit ScopedLocalOffset(std::int32_t offset) : previous_(LocalOffset()) {
    SetLocalOffset(offset);
  }
  ~ScopedLocalOffset() { SetLocalOffset(previous_); }
  ScopedLocalOffset(const ScopedLocalOffset&) = delete;
  ScopedLocalOffset& operator=(const ScopedLocalOffset&) = delete;

 private:
  std::int32_t previous_;
};

/// Replaces every "@" in `text` with `root`: expected lines name their folder that way.
inline std::string At(std::string_view text, const std::string& root) {
  std::string result;
  for (char c : text) {
    if (c == '@') {
      result += root;
    } else {
      result.push_back(c);
    }
  }
  return result;
}

inline std::vector<std::string> At(std::initializer_list<std::string_view> lines,
                                   const std::string& root) {
  std::vector<std::string> result;
  for (std::string_view line : lines) result.push_back(At(line, root));
  return result;
}

/// The line-format examples: a file notes.txt of kNotesSize bytes and a folder archive, both in
/// the folder "@", modified at the local wall-clock times kNotesLocal and kArchiveLocal (seconds
/// since 1970 counted in local time: subtract the offset for the entry's real time).
inline constexpr std::int64_t kNotesSize = 1048576;
inline constexpr std::int64_t kNotesLocal = 1390381541;    // 2014-01-22 09:05:41 local
inline constexpr std::int64_t kArchiveLocal = 1388534342;  // 2013-12-31 23:59:02 local

struct LineFormatCase {
  const char* name;
  LineFields fields;
  const char* notes;    ///< the file's line
  const char* archive;  ///< the folder's line: its size never shows
};

inline constexpr LineFormatCase kLineFormatCases[] = {
    {"none", {}, "notes.txt", "archive/"},
    {"full path", {.full_path = true}, "notes.txt\t@/notes.txt", "archive/\t@/archive"},
    {"size and date",
     {.size = true, .date = true},
     "notes.txt\t1048576\t2014-01-22 09:05",
     "archive/\t-\t2013-12-31 23:59"},
    {"all three",
     {.full_path = true, .size = true, .date = true},
     "notes.txt\t@/notes.txt\t1048576\t2014-01-22 09:05",
     "archive/\t@/archive\t-\t2013-12-31 23:59"},
    {"size only", {.size = true}, "notes.txt\t1048576", "archive/\t-"},
    {"date only: the date is the second column",
     {.date = true},
     "notes.txt\t2014-01-22 09:05",
     "archive/\t2013-12-31 23:59"},
    {"full path and date",
     {.full_path = true, .date = true},
     "notes.txt\t@/notes.txt\t2014-01-22 09:05",
     "archive/\t@/archive\t2013-12-31 23:59"},
};

inline std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace qlx::listing::testing

#endif  // QLX_TESTS_LISTING_WALK_SUPPORT_H_
