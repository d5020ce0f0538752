#include "listing/list_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "listing/entry_filter.h"
#include "listing/entry_order.h"
#include "listing/folder_path.h"
#include "listing/listing_line.h"
#include "listing/long_path.h"
#include "listing/posix_handles.h"
#include "listing/search.h"

namespace qlx::listing {
namespace {

// How many folders the walk keeps open at once, to open their sub-folders relative to them.
// Only a folder with sub-folders still to walk keeps its descriptor (a folder gives it back as
// its last sub-folder opens), so this is the depth of folders with unwalked siblings, not the
// depth of the tree: 64 covers every level of real trees (/usr is under 20 deep) so that each
// folder is opened once, by one lookup. Past it the shallowest open folder is closed first:
// it is the one needed last, and it is opened again, one name at a time from its nearest open
// ancestor, when its turn comes. It leaves hundreds of the usual 1024 descriptors free for the
// window and the toolkit; where descriptors run out sooner, the walk gives back what it holds
// and goes on with fewer, down to opening each folder by its path as with none kept.
constexpr std::size_t kMostOpenFolders = 64;

// O_NONBLOCK because a name read as a folder may have been replaced by a FIFO since: opening
// that must fail at once, never wait for a writer.
constexpr int kReadFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
// A folder opened again only to reach its sub-folders is never read: search permission is all
// a path walk through it asks.
constexpr int kStepFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// One folder of the walk in progress: the sub-folders it still has to walk, by name. Their
// full paths are the folder's own, "/" and the name, so the walk keeps one path text, cut back
// to the folder's length before each sub-folder is appended: memory held grows with the depth
// of the walk and the width of the folders on its chain, never with the length of each path
// times the depth.
struct Level {
  std::vector<std::string> sub_folders;
  std::size_t next = 0;
  std::size_t path_length = 0;
  bool on_chain = false;
  // The folder itself while it has sub-folders left to open relative to it; closed when its
  // last one is open, or to make room.
  UniqueFd folder;
};

// One walk's shared state. The buffers live here, not in each level, so that they keep their
// capacity from entry to entry and from folder to folder.
struct Walk {
  const ListChoices& choices;
  LineSink& lines;
  FolderFailureSink* failures;
  // The folder being listed, absolute, without a trailing "/" ("" for the root); while its
  // entries are processed it holds "/" and the entry's name beyond that.
  std::string path;
  TSearchRec rec;
  // The folder being listed and its ancestors in this walk: a folder entry that leads back to
  // one of them is a cycle, and walking it again would only repeat this walk one level deeper
  // until the paths grow too long for the system.
  std::vector<FileIdentity> chain;
  // The levels in progress, deepest last. The walk goes down by a loop, not by nested calls,
  // so that no depth of folders can exhaust the stack.
  std::vector<Level> levels;
  std::size_t open_folders = 0;
  // The entries of the folder being read when they are sorted; the first `sorting` are its
  // own. Never shrunk, so that the names keep their capacity from folder to folder.
  std::vector<FolderEntry> entries;
  std::size_t sorting = 0;
};

// Closes the search however the folder is left: a sink that throws (exhausted memory, say)
// must not leave a search behind it.
class SearchGuard {
 public:
  explicit SearchGuard(TSearchRec& rec) : rec_(rec) {}
  ~SearchGuard() { SearchClose(rec_); }
  SearchGuard(const SearchGuard&) = delete;
  SearchGuard& operator=(const SearchGuard&) = delete;

 private:
  TSearchRec& rec_;
};

bool OnChain(const std::vector<FileIdentity>& chain, const FileIdentity& identity) {
  for (const FileIdentity& link : chain) {
    if (link == identity) return true;
  }
  return false;
}

bool Keeps(ShowMode show, bool is_folder) {
  switch (show) {
    case ShowMode::kFiles:
      return !is_folder;
    case ShowMode::kFolders:
      return is_folder;
    case ShowMode::kFilesAndFolders:
      return true;
    default:
      return false;
  }
}

// Closes the shallowest folder the walk holds open other than `keep`: the one whose sub-folders
// come last. False when there is none.
bool GiveBackOne(Walk& walk, int keep) {
  for (Level& level : walk.levels) {
    if (level.folder.open() && level.folder.get() != keep) {
      level.folder.Reset();
      --walk.open_folders;
      return true;
    }
  }
  return false;
}

// openat, with room made among the walk's own descriptors first when it holds its most, and
// again whenever the system has none left to give.
int OpenAt(Walk& walk, int at, const char* name, int flags) {
  if (walk.open_folders >= kMostOpenFolders) GiveBackOne(walk, at);
  for (;;) {
    const int fd = openat(at, name, flags);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    // Giving one back leaves errno as it is: still the reason when there is none to give.
    if (!GiveBackOne(walk, at)) return -1;
  }
}

// The folder of level `depth` open again, reached one name at a time from its nearest open
// ancestor (or from the top folder's path): each name resolves on its own, so neither the
// length of the path nor the links it passes through can refuse what the walk reached before.
// The levels on the way that still have sub-folders to walk keep their descriptors. -1 with
// errno set when a step fails.
int Reopen(Walk& walk, std::size_t depth) {
  std::size_t from = depth;
  while (from > 0 && !walk.levels[from].folder.open()) --from;
  // Kept by the level it opens when that level still needs it, else closed on the way down.
  auto keep = [&walk, depth](std::size_t level, UniqueFd& opened, UniqueFd& passing) {
    Level& reached = walk.levels[level];
    if (reached.next < reached.sub_folders.size() || level == depth) {
      reached.folder = std::move(opened);
      ++walk.open_folders;
      return reached.folder.get();
    }
    passing = std::move(opened);
    return passing.get();
  };
  UniqueFd passing;
  int at;
  if (walk.levels[from].folder.open()) {
    at = walk.levels[from].folder.get();
  } else {
    const std::string top = walk.path.substr(0, walk.levels[0].path_length);
    if (walk.open_folders >= kMostOpenFolders) GiveBackOne(walk, -1);
    UniqueFd opened(OpenLongPath(top.empty() ? "/" : top, kStepFlags));
    if (!opened.open()) return -1;
    at = keep(0, opened, passing);
  }
  for (std::size_t level = from + 1; level <= depth; ++level) {
    const std::size_t begin = walk.levels[level - 1].path_length + 1;
    const std::string name = walk.path.substr(begin, walk.levels[level].path_length - begin);
    UniqueFd opened(OpenAt(walk, at, name.c_str(), kStepFlags));
    if (!opened.open()) return -1;
    at = keep(level, opened, passing);
  }
  return at;
}

// Closes every folder the walk keeps.
void GiveBackAll(Walk& walk) {
  for (Level& level : walk.levels) level.folder.Reset();
  walk.open_folders = 0;
}

// The sub-folder at `walk.path`, below the deepest level, opened for reading one name at a time
// from the top folder with two descriptors at most: what still works when descriptors have run
// out, and still passes any number of links. -1 with errno set when a step fails.
int OpenByNames(const Walk& walk) {
  const std::string top = walk.path.substr(0, walk.levels[0].path_length);
  UniqueFd at(OpenLongPath(top.empty() ? "/" : top, kStepFlags));
  if (!at.open()) return -1;
  for (std::size_t level = 1; level <= walk.levels.size(); ++level) {
    const std::size_t begin = walk.levels[level - 1].path_length + 1;
    const std::size_t end =
        level < walk.levels.size() ? walk.levels[level].path_length : walk.path.size();
    const std::string name = walk.path.substr(begin, end - begin);
    const bool last = level == walk.levels.size();
    UniqueFd next(openat(at.get(), name.c_str(), last ? kReadFlags : kStepFlags));
    if (!next.open()) return -1;
    if (last) return next.Release();
    at = std::move(next);
  }
  return -1;
}

// Opens for reading the sub-folder of the deepest level named `name`, whose path `walk.path`
// holds, relative to its folder. -1 with errno set when it cannot be opened.
int OpenSubFolder(Walk& walk, const std::string& name) {
  const std::size_t depth = walk.levels.size() - 1;
  Level& parent = walk.levels[depth];
  const int at = parent.folder.open() ? parent.folder.get() : Reopen(walk, depth);
  if (at >= 0) {
    const int fd = OpenAt(walk, at, name.c_str(), kReadFlags);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  } else if (errno != EMFILE && errno != ENFILE) {
    return -1;
  }
  // No descriptor to spare even with every other one given back: keep none, and reach the
  // folder by its names, or, with a single descriptor left, by its path, as with none kept.
  GiveBackAll(walk);
  const int fd = OpenByNames(walk);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  return OpenLongPath(walk.path, kReadFlags);
}

// Lists the folder open as `folder`, whose path `walk.path` holds, into a new deepest level,
// which it keeps while the folder has sub-folders to walk. Adds nothing when the folder is one
// of its own ancestors. @return whether the folder was listed (it was not on the chain).
bool ListOneFolder(Walk& walk, UniqueFd folder) {
  const ListChoices& choices = walk.choices;
  // The folder's entries lie one level below it; the levels in progress are its ancestors.
  const std::size_t entry_depth = walk.levels.size() + 1;
  const bool scan = choices.scan_sub_folders && (choices.max_depth == ListChoices::kNoDepthLimit ||
                                                 entry_depth < choices.max_depth);
  const std::uint32_t mask = attrFolder | (choices.hidden_entries ? attrHidden : 0) |
                             (choices.follow_links ? 0 : attrLink);
  const LineFields fields = choices.fields;
  const bool sorted = choices.sort != SortKey::kNone || choices.reverse;
  const EntryStatus status =
      fields.size || fields.date || choices.sort == SortKey::kSize || choices.sort == SortKey::kDate
          ? EntryStatus::kAlways
          : EntryStatus::kWhereNeeded;
  const EntryFilter* filter = choices.filter;
  Level level;
  level.path_length = walk.path.size();

  TSearchRec& rec = walk.rec;
  int error = 0;
  {
    SearchGuard search_guard(rec);
    std::int32_t result = SearchFirstIn(folder.get(), mask, status, rec);
    if (result == 0) {
      if (std::optional<FileIdentity> identity = OpenFolderIdentity(rec)) {
        // A link back to a folder on the walk's own chain gave its line in its parent; walking
        // it again would repeat the walk one level deeper.
        if (OnChain(walk.chain, *identity)) return false;
        walk.chain.push_back(*identity);
        level.on_chain = true;
      }
    }
    // The folder's part of every full path is written once; each entry only replaces the name.
    walk.path.push_back('/');
    const std::size_t name_at = walk.path.size();
    auto take = [&](const std::string& name, bool is_folder, bool is_link, std::int64_t size,
                    std::int64_t time) {
      if (scan && is_folder) level.sub_folders.push_back(name);
      if (!Keeps(walk.choices.show, is_folder)) return;
      if (filter != nullptr && !filter->Selects(name)) return;
      if (fields.full_path) {
        walk.path.resize(name_at);
        walk.path.append(name);
      }
      walk.lines.Append(LineParts{.name = name,
                                  .is_folder = is_folder,
                                  .is_link = is_link,
                                  .full_path = fields.full_path ? walk.path : std::string_view(),
                                  .size = size,
                                  .time = time,
                                  .fields = fields});
    };
    walk.sorting = 0;
    for (; result == 0; result = SearchNext(rec)) {
      const std::string& name = rec.Name;
      const bool is_folder = (rec.Attributes & attrFolder) != 0;
      const bool is_link = (rec.Attributes & attrLink) != 0;
      if (filter != nullptr && filter->Excludes(name)) continue;
      if (!sorted) {
        take(name, is_folder, is_link, rec.Size, rec.Time);
        continue;
      }
      if (walk.sorting == walk.entries.size()) walk.entries.emplace_back();
      FolderEntry& entry = walk.entries[walk.sorting++];
      entry.name.assign(name);
      entry.is_folder = is_folder;
      entry.is_link = is_link;
      entry.size = rec.Size;
      entry.time = rec.Time;
    }
    error = rec.FolderError;
    if (sorted) {
      const std::span<FolderEntry> own(walk.entries.data(), walk.sorting);
      SortEntries(own, choices.sort, choices.reverse);
      for (const FolderEntry& entry : own) {
        take(entry.name, entry.is_folder, entry.is_link, entry.size, entry.time);
      }
    }
  }
  walk.path.resize(level.path_length);
  if (error != 0 && walk.failures != nullptr) {
    walk.failures->FolderFailed(walk.path.empty() ? std::string_view("/") : walk.path, error);
  }
  if (!level.sub_folders.empty()) {
    level.folder = std::move(folder);
    ++walk.open_folders;
  }
  walk.levels.push_back(std::move(level));
  return true;
}

void ReportFailure(Walk& walk, int error) {
  if (walk.failures != nullptr) {
    walk.failures->FolderFailed(walk.path.empty() ? std::string_view("/") : walk.path, error);
  }
}

}  // namespace

std::size_t ListFolder(std::string_view folder, const ListChoices& choices, LineSink& lines,
                       FolderFailureSink* failures) {
  Walk walk{choices, lines, failures, {}, {}, {}, {}, 0, {}, 0};
  // Only the top folder can be relative: every sub-folder is reached from it by name, so the
  // working folder is asked once per walk, and only when it matters.
  std::optional<std::string> top;
  if (!folder.empty() && folder.front() != '/') {
    top = ExpandPath(folder);
  } else {
    top = ResolvePath(folder, "");
  }
  if (!top) {
    if (failures != nullptr) failures->FolderFailed(folder, ENOENT);
    return 0;
  }
  walk.path = std::move(*top);
  if (walk.path == "/") walk.path.clear();

  UniqueFd top_folder(OpenLongPath(walk.path.empty() ? "/" : walk.path, kReadFlags));
  if (!top_folder.open()) {
    ReportFailure(walk, errno);
    return 1;
  }
  ListOneFolder(walk, std::move(top_folder));
  std::size_t folders_tried = 1;
  while (!walk.levels.empty()) {
    Level& level = walk.levels.back();
    if (level.next == level.sub_folders.size()) {
      if (level.on_chain) walk.chain.pop_back();
      if (level.folder.open()) --walk.open_folders;
      walk.levels.pop_back();
      continue;
    }
    // The name is not needed again once its folder has been opened.
    const std::string name = std::move(level.sub_folders[level.next++]);
    walk.path.resize(level.path_length);
    walk.path.push_back('/');
    walk.path.append(name);
    UniqueFd sub_folder(OpenSubFolder(walk, name));
    const int error = errno;
    // The level's folder has served its last sub-folder: give its descriptor back now rather
    // than hold it through that sub-folder's whole tree.
    Level& parent = walk.levels.back();
    if (parent.next == parent.sub_folders.size() && parent.folder.open()) {
      parent.folder.Reset();
      --walk.open_folders;
    }
    if (!sub_folder.open()) {
      ReportFailure(walk, error);
      ++folders_tried;
      continue;
    }
    if (ListOneFolder(walk, std::move(sub_folder))) ++folders_tried;
  }
  return folders_tried;
}

}  // namespace qlx::listing
