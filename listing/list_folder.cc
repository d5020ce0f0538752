#include "listing/list_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "listing/listing_line.h"
#include "listing/search.h"

namespace qlx::listing {
namespace {

// The working folder, for a relative folder text. When it cannot be determined (it was removed,
// or lies beyond reach) it counts as the root: such a folder holds no entries, so no path made
// from it is ever shown.
std::string WorkingFolder() {
  std::unique_ptr<char, decltype(&std::free)> current(getcwd(nullptr, 0), &std::free);
  if (current == nullptr) return "/";
  return current.get();
}

// Appends the components of `text` to `out`, which holds an absolute path without a trailing
// "/" ("" for the root). "." and ".." are resolved on the text alone: a link in the path is
// never asked where it leads, so "link/.." is the folder holding the link, whatever the system
// would say. A ".." at the root has nothing left to remove and simply disappears.
void AppendResolved(std::string& out, std::string_view text) {
  while (!text.empty()) {
    std::size_t slash = text.find('/');
    std::string_view component = text.substr(0, slash);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      std::size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
      continue;
    }
    out.push_back('/');
    out.append(component);
  }
}

// The absolute form of `text` without a trailing "/"; the root is "". A relative text is taken
// against `working_folder`; the empty text is the root, as a normalized folder text has it.
void ResolveInto(std::string& out, std::string_view text, std::string_view working_folder) {
  out.clear();
  if (!text.empty() && text.front() != '/') AppendResolved(out, working_folder);
  AppendResolved(out, text);
}

// One walk's shared state. The line and path buffers live here, not in each level, so that they
// keep their capacity from entry to entry and from folder to folder.
struct Walk {
  std::int32_t show_mode;
  const CheckBoxView& scan;
  const CheckGroupView& options;
  MemoLines& memo;
  std::string working_folder;
  std::string line;
  std::string full_path;
  // The folder being listed and its ancestors in this walk: a folder entry that leads back to
  // one of them is a cycle, and walking it again would only repeat this walk one level deeper
  // until the paths grow too long for the system.
  std::vector<FileIdentity> chain;
};

// Closes the search however the level is left: a memo that throws (exhausted memory, say) must
// not leave a folder open behind it.
class SearchGuard {
 public:
  explicit SearchGuard(TSearchRec& rec) : rec_(rec) {}
  ~SearchGuard() { SearchClose(rec_); }
  SearchGuard(const SearchGuard&) = delete;
  SearchGuard& operator=(const SearchGuard&) = delete;

 private:
  TSearchRec& rec_;
};

class ChainGuard {
 public:
  explicit ChainGuard(std::vector<FileIdentity>& chain) : chain_(chain) {}
  ~ChainGuard() {
    if (pushed_) chain_.pop_back();
  }
  ChainGuard(const ChainGuard&) = delete;
  ChainGuard& operator=(const ChainGuard&) = delete;
  void Push(const FileIdentity& identity) {
    chain_.push_back(identity);
    pushed_ = true;
  }

 private:
  std::vector<FileIdentity>& chain_;
  bool pushed_ = false;
};

bool OnChain(const std::vector<FileIdentity>& chain, const FileIdentity& identity) {
  for (const FileIdentity& link : chain) {
    if (link == identity) return true;
  }
  return false;
}

bool Keeps(std::int32_t show_mode, bool is_folder) {
  switch (show_mode) {
    case kShowFiles:
      return !is_folder;
    case kShowFolders:
      return is_folder;
    case kShowFilesAndFolders:
      return true;
    default:
      return false;
  }
}

// One level of the walk. Deep trees recurse once per level, so everything sizeable lives on the
// heap or in `walk`; the frame itself holds a handful of pointers and the search record.
void ListOneFolder(Walk& walk, std::string_view folder) {
  const bool scan = walk.scan.Checked();
  std::vector<std::string> sub_folders;
  ChainGuard chain_guard(walk.chain);
  {
    std::string search_spec = NormalizeFolderPath(folder);
    // Every entry's full path is this prefix, "/" and the name: a name is never "." or ".."
    // by the time a path is needed, so resolving the whole text again per entry would only
    // repeat the folder's part of the work.
    std::string base;
    ResolveInto(base, search_spec, walk.working_folder);
    search_spec.append("/*");

    TSearchRec rec;
    SearchGuard search_guard(rec);
    std::int32_t result = SearchFirst(search_spec, attrFolder, rec);
    if (result == 0) {
      if (std::optional<FileIdentity> identity = OpenFolderIdentity(rec)) {
        chain_guard.Push(*identity);
      }
    }
    // The folder's part of every full path is written once; each entry only replaces the name.
    walk.full_path.assign(base);
    walk.full_path.push_back('/');
    const std::size_t name_at = walk.full_path.size();
    for (; result == 0; result = SearchNext(rec)) {
      const std::string& name = rec.Name;
      if (name == "." || name == "..") continue;
      const bool is_folder = (rec.Attributes & attrFolder) != 0;
      const bool queue = scan && is_folder && !OnChain(walk.chain, EntryIdentity(rec));
      const LineFields fields{walk.options.Checked(0), walk.options.Checked(1),
                              walk.options.Checked(2)};
      const bool keep = Keeps(walk.show_mode, is_folder);
      if (queue || (keep && fields.full_path)) {
        walk.full_path.resize(name_at);
        walk.full_path.append(name);
      }
      if (queue) sub_folders.push_back(walk.full_path);
      if (keep) {
        BuildListingLine(walk.line, name, is_folder, walk.full_path, rec.Size, rec.Time, fields);
        walk.memo.Append(walk.line);
      }
    }
  }
  // The folder is closed by now: however deep the walk goes, one folder is open at a time.
  for (const std::string& sub_folder : sub_folders) ListOneFolder(walk, sub_folder);
}

}  // namespace

std::string NormalizeFolderPath(std::string_view folder) {
  // Shrinking every run of "/" to one in a single pass gives the same text as deleting the first
  // of a "//" pair until none is left, without going over the text once per extra slash.
  std::string normalized;
  normalized.reserve(folder.size() + 2);
  // Sub-folder paths, queued clean, are the common case: copy them whole.
  if (folder.find("//") == std::string_view::npos) {
    normalized.assign(folder);
    if (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
    return normalized;
  }
  for (char c : folder) {
    if (c == '/' && !normalized.empty() && normalized.back() == '/') continue;
    normalized.push_back(c);
  }
  if (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
  return normalized;
}

std::string ExpandPath(std::string_view path) {
  std::string expanded;
  ResolveInto(expanded, path, !path.empty() && path.front() != '/' ? WorkingFolder() : "");
  if (expanded.empty()) expanded.push_back('/');
  return expanded;
}

void ListFolder(std::string_view folder, std::int32_t show_mode, const CheckBoxView& scan,
                const CheckGroupView& options, MemoLines& memo) {
  Walk walk{show_mode, scan, options, memo, {}, {}, {}, {}};
  // Only the top folder can be relative: every sub-folder is queued by its absolute path, so
  // the working folder is asked once per walk, and only when it matters.
  if (!folder.empty() && folder.front() != '/') walk.working_folder = WorkingFolder();
  ListOneFolder(walk, folder);
}

}  // namespace qlx::listing
