#include "listing/list_folder.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "listing/folder_path.h"
#include "listing/listing_line.h"
#include "listing/search.h"

namespace qlx::listing {
namespace {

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
  std::string search_spec;
  std::string line;
  TSearchRec rec;
  // The folder being listed and its ancestors in this walk: a folder entry that leads back to
  // one of them is a cycle, and walking it again would only repeat this walk one level deeper
  // until the paths grow too long for the system.
  std::vector<FileIdentity> chain;
};

// Closes the search however the folder is left: a sink that throws (exhausted memory, say)
// must not leave a folder open behind it. Only a folder whose first sub-folder's path is too
// long for one call stays open, as the step from which that sub-folder is opened.
class SearchGuard {
 public:
  explicit SearchGuard(TSearchRec& rec) : rec_(rec) {}
  ~SearchGuard() {
    if (!keep_open_) SearchClose(rec_);
  }
  SearchGuard(const SearchGuard&) = delete;
  SearchGuard& operator=(const SearchGuard&) = delete;
  void KeepOpen() { keep_open_ = true; }

 private:
  TSearchRec& rec_;
  bool keep_open_ = false;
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

// Lists the folder at `walk.path` and gives back its level, the sub-folders to walk next. The
// folder is closed before this returns, or else as soon as its first sub-folder is open:
// however deep the walk goes, one folder is open at a time while lines are made.
Level ListOneFolder(Walk& walk) {
  Level level;
  level.path_length = walk.path.size();
  const bool scan = walk.choices.scan_sub_folders;
  const LineFields fields = walk.choices.fields;
  walk.search_spec.assign(walk.path);
  walk.search_spec.append("/*");

  TSearchRec& rec = walk.rec;
  int error = 0;
  {
    SearchGuard search_guard(rec);
    std::int32_t result = SearchFirst(walk.search_spec, attrFolder, rec);
    if (result == 0) {
      if (std::optional<FileIdentity> identity = OpenFolderIdentity(rec)) {
        walk.chain.push_back(*identity);
        level.on_chain = true;
      }
    }
    // The folder's part of every full path is written once; each entry only replaces the name.
    walk.path.push_back('/');
    const std::size_t name_at = walk.path.size();
    for (; result == 0; result = SearchNext(rec)) {
      const std::string& name = rec.Name;
      if (name == "." || name == "..") continue;
      const bool is_folder = (rec.Attributes & attrFolder) != 0;
      if (scan && is_folder && !OnChain(walk.chain, EntryIdentity(rec))) {
        level.sub_folders.push_back(name);
      }
      if (!Keeps(walk.choices.show, is_folder)) continue;
      if (fields.full_path) {
        walk.path.resize(name_at);
        walk.path.append(name);
      }
      BuildListingLine(walk.line, name, is_folder, walk.path, rec.Size, rec.Time, fields);
      walk.lines.Append(walk.line);
    }
    error = rec.FolderError;
    // The first sub-folder is walked next: when its path is too long for one call, its folder
    // opens it relative to this one (SearchFirst closes this one right after), instead of
    // resolving the whole path again in steps from the root.
    if (!level.sub_folders.empty() &&
        level.path_length + 1 + level.sub_folders.front().size() + 1 >= PATH_MAX) {
      search_guard.KeepOpen();
    }
  }
  walk.path.resize(level.path_length);
  if (error != 0 && walk.failures != nullptr) {
    walk.failures->FolderFailed(walk.path.empty() ? std::string_view("/") : walk.path, error);
  }
  return level;
}

}  // namespace

std::size_t ListFolder(std::string_view folder, const ListChoices& choices, LineSink& lines,
                       FolderFailureSink* failures) {
  Walk walk{choices, lines, failures, {}, {}, {}, {}, {}};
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

  // The levels in progress, deepest last. The walk goes down by a loop, not by nested calls,
  // so that no depth of folders can exhaust the stack.
  std::vector<Level> levels;
  levels.push_back(ListOneFolder(walk));
  std::size_t folders_tried = 1;
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.sub_folders.size()) {
      if (level.on_chain) walk.chain.pop_back();
      levels.pop_back();
      continue;
    }
    // The name is not needed again once its folder has been walked.
    const std::string name = std::move(level.sub_folders[level.next++]);
    walk.path.resize(level.path_length);
    walk.path.push_back('/');
    walk.path.append(name);
    levels.push_back(ListOneFolder(walk));
    ++folders_tried;
  }
  return folders_tried;
}

}  // namespace qlx::listing
