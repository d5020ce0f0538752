#include "listing/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "listing/errno_keeper.h"
#include "listing/long_path.h"

namespace qlx::listing {

// Bytes asked of the system per directory read. Large enough that most folders come in one read
// (plus the empty read that marks the end); allocated once per search, never per entry.
constexpr std::size_t kReadBufferSize = 64 * 1024;

struct TUnixFindData {
  TUnixFindData() = default;
  TUnixFindData(const TUnixFindData&) = delete;
  TUnixFindData& operator=(const TUnixFindData&) = delete;
  ~TUnixFindData() {
    if (folder >= 0 && owns_folder) close(folder);
  }

  /// Bytes of `search_spec` that form the folder part, its last "/" included; 0 when none.
  std::int32_t prefix_length = 0;
  /// The open folder; -1 until the first entry is requested.
  int folder = -1;
  /// The search closes `folder`; false when the caller lent it (SearchFirstIn).
  bool owns_folder = true;
  /// Started by SearchFirstIn: entries are asked relative to `folder`, as `status` says.
  bool relative = false;
  EntryStatus status = EntryStatus::kAlways;
  std::string search_spec;
  std::uint8_t effective_mask = 0;
  /// The pattern is "*": every name matches without looking at it.
  bool matches_everything = false;
  /// Entries as the last directory read gave them; `read_at` is the next one to hand out.
  std::unique_ptr<char[]> entries;
  std::size_t read_end = 0;
  std::size_t read_at = 0;
  /// errno of the directory read that failed; 0 while none has.
  int read_error = 0;
  /// Folder part followed by the current entry's name, built only for entries whose status is
  /// queried by their full path. Cut back to the folder part each time, so that its storage is
  /// reused across a folder of any size.
  std::string path;
  /// The entry last delivered, as its status (links followed) reported it.
  FileIdentity entry;
  /// Device and inode of the open folder once its "." entry was asked relative to it: "." is the
  /// folder itself, so that answer is the one fstat would give.
  std::optional<FileIdentity> folder_identity;
};

void TUnixFindDataDeleter::operator()(TUnixFindData* data) const noexcept { delete data; }

namespace {

// "*" any run of bytes, "?" any one byte, every other byte itself. Names are bytes, never
// decoded, so a name that is not valid in any encoding still matches. A leading "." is not
// special: "*" matches "." and "..".
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsHiddenName(std::string_view name) {
  return name.size() >= 2 && name[0] == '.' && name[1] != '.';
}

// The folder's own "." cannot be queried when the folder may be read but not searched: then no
// entry of it can be, and that is the folder's failure, not the entries'.
void NoteSearchFailure(TSearchRec& rec, std::string_view name) {
  if (name == "." && rec.FolderError == 0) rec.FolderError = errno;
}

// Opens only a folder, or a link to one, however long its path. O_NONBLOCK because the path
// may have been replaced by a FIFO since the caller looked at it: opening that must fail at
// once, never wait for a writer.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

int OpenFolder(const std::string& path) { return OpenLongPath(path, kFolderOpenFlags); }

// The next entry of the open folder, in the order the system's directory read gives them; null
// at the end or when a read fails. Like readdir, it asks the system again after an end, and it
// passes over slots whose inode number is 0, which some file systems leave for removed entries.
const dirent64* ReadEntry(TUnixFindData& data) {
  for (;;) {
    if (data.read_at >= data.read_end) {
      if (!data.entries) data.entries.reset(new char[kReadBufferSize]);
      const ssize_t got = getdents64(data.folder, data.entries.get(), kReadBufferSize);
      data.read_at = 0;
      data.read_end = got > 0 ? static_cast<std::size_t>(got) : 0;
      if (got < 0) data.read_error = errno;
      if (got <= 0) return nullptr;
    }
    const auto* entry = reinterpret_cast<const dirent64*>(data.entries.get() + data.read_at);
    data.read_at += entry->d_reclen;
    if (entry->d_ino != 0) return entry;
  }
}

// The attributes that the folder read's type of an entry gives, for an entry whose status is not
// asked: DT_UNKNOWN never comes here, DT_LNK only when links are not followed.
std::uint32_t TypeToAttributes(unsigned char type, std::string_view name) {
  std::uint32_t attributes = attrArchive;
  if (type == DT_DIR) attributes |= attrFolder;
  if (type == DT_LNK) attributes |= attrLink;
  if (IsHiddenName(name)) attributes |= attrHidden;
  if (type == DT_SOCK || type == DT_BLK || type == DT_CHR || type == DT_FIFO) {
    attributes |= attrSystem;
  }
  return attributes;
}

// SearchNext for a search started by SearchFirstIn.
std::int32_t NextInFolder(TSearchRec& rec, TUnixFindData& data) {
  const std::uint32_t refused = ~static_cast<std::uint32_t>(data.effective_mask) & 0xFF;
  for (;;) {
    const dirent64* entry = ReadEntry(data);
    if (entry == nullptr) {
      if (data.read_error != 0 && rec.FolderError == 0) rec.FolderError = data.read_error;
      return -1;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if ((refused & attrHidden) != 0 && IsHiddenName(name)) continue;
    const unsigned char type = entry->d_type;
    // A special file is refused by its kind alone, as a hidden name is by its name.
    if ((refused & attrSystem) != 0 &&
        (type == DT_SOCK || type == DT_BLK || type == DT_CHR || type == DT_FIFO)) {
      continue;
    }

    // A link is followed from the open folder, not by its full path: its target is what counts,
    // and however many links the path to the folder passed, only this link's own chain does.
    // A caller that takes links as entries of their own has them by their own status instead.
    const bool follow = (refused & attrLink) != 0;
    std::uint32_t attributes;
    struct stat status;
    const bool asked =
        data.status == EntryStatus::kAlways || (type == DT_LNK && follow) || type == DT_UNKNOWN;
    if (asked) {
      if (fstatat(data.folder, entry->d_name, &status, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        continue;
      }
      attributes = ModeToAttributes(status, nullptr, name);
    } else {
      attributes = TypeToAttributes(type, name);
    }
    if ((attributes & refused) != 0) continue;

    rec.Name.assign(name);
    rec.Attributes = attributes;
    if (asked) {
      rec.Size = static_cast<std::int64_t>(status.st_size);
      rec.Time = static_cast<std::int64_t>(status.st_mtim.tv_sec);
      data.entry = FileIdentity{status.st_dev, status.st_ino};
    } else {
      rec.Size = 0;
      rec.Time = 0;
      data.entry = FileIdentity{};
    }
    return 0;
  }
}

// A folder part too long for one call that names a folder directly below the folder `parent`
// still holds open is opened relative to it: one lookup instead of one per component of the
// path from the root. Anything else is left to SearchNext's open by path.
void OpenBelow(const TUnixFindData& parent, TUnixFindData& data) {
  const std::string_view folder_part =
      std::string_view(data.search_spec).substr(0, static_cast<std::size_t>(data.prefix_length));
  const std::string_view parent_part =
      std::string_view(parent.search_spec)
          .substr(0, static_cast<std::size_t>(parent.prefix_length));
  if (parent.folder < 0 || folder_part.size() < PATH_MAX || parent_part.empty() ||
      folder_part.size() < parent_part.size() + 2 || !folder_part.starts_with(parent_part)) {
    return;
  }
  const std::string name(
      folder_part.substr(parent_part.size(), folder_part.size() - parent_part.size() - 1));
  if (name.find('/') != std::string::npos || name == "." || name == "..") return;
  data.folder = openat(parent.folder, name.c_str(), kFolderOpenFlags);
}

}  // namespace

std::int32_t SearchFirst(std::string_view search_spec, std::uint32_t mask, TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  rec.Time = 0;
  rec.Size = 0;
  rec.Attributes = 0;
  rec.Name.clear();
  rec.FolderError = 0;
  // A search still held here is released rather than leaked (the record owns its state), once
  // its folder has served as the step to the new one.
  const std::unique_ptr<TUnixFindData, TUnixFindDataDeleter> previous = std::move(rec.FindHandle);
  if (search_spec.empty()) return -1;

  rec.FindHandle.reset(new TUnixFindData);
  TUnixFindData& data = *rec.FindHandle;
  data.search_spec.assign(search_spec);
  data.effective_mask = static_cast<std::uint8_t>((mask | attrArchive | attrReadOnly) & 0xFF);
  const std::size_t last_slash = search_spec.rfind('/');
  data.prefix_length =
      last_slash == std::string_view::npos ? 0 : static_cast<std::int32_t>(last_slash + 1);
  data.matches_everything = search_spec.substr(static_cast<std::size_t>(data.prefix_length)) == "*";
  if (previous) OpenBelow(*previous, data);

  if (SearchNext(rec) != 0) {
    SearchClose(rec);
    return -1;
  }
  return 0;
}

std::int32_t SearchFirstIn(int folder, std::uint32_t mask, EntryStatus status, TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  rec.Time = 0;
  rec.Size = 0;
  rec.Attributes = 0;
  rec.Name.clear();
  rec.FolderError = 0;
  rec.FindHandle.reset(new TUnixFindData);
  TUnixFindData& data = *rec.FindHandle;
  data.folder = folder;
  data.owns_folder = false;
  data.relative = true;
  data.status = status;
  data.search_spec.push_back('*');  // assign("*") trips GCC 12's -Wrestrict at -O3
  data.matches_everything = true;
  data.effective_mask = static_cast<std::uint8_t>((mask | attrArchive | attrReadOnly) & 0xFF);
  // Entries whose status is not asked would otherwise be delivered from a folder that may be
  // read but not searched, where none of them can be opened or queried: the folder is refused
  // as a whole, as a status query per entry would refuse each of them.
  struct stat self;
  if (fstatat(folder, ".", &self, 0) != 0) {
    rec.FolderError = errno;
    SearchClose(rec);
    return -1;
  }
  data.folder_identity = FileIdentity{self.st_dev, self.st_ino};
  if (SearchNext(rec) != 0) {
    SearchClose(rec);
    return -1;
  }
  return 0;
}

std::int32_t SearchNext(TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  if (!rec.FindHandle) return -1;
  TUnixFindData& data = *rec.FindHandle;
  if (data.relative) return NextInFolder(rec, data);
  const auto prefix_length = static_cast<std::size_t>(data.prefix_length);
  const std::string_view search_spec = data.search_spec;
  const std::string_view pattern = search_spec.substr(prefix_length);
  const std::uint32_t refused = ~static_cast<std::uint32_t>(data.effective_mask) & 0xFF;

  if (data.folder < 0) {
    data.path.assign(search_spec.substr(0, prefix_length));
    if (prefix_length == 0) data.path.assign("./");
    data.folder = OpenFolder(data.path);
    if (data.folder < 0) {
      rec.FolderError = errno;
      return -1;
    }
  }

  for (;;) {
    // A read that fails part-way ends the folder like its real end does: what was delivered
    // stands, and the failure is kept in FolderError for the caller to report.
    const dirent64* entry = ReadEntry(data);
    if (entry == nullptr) {
      if (data.read_error != 0 && rec.FolderError == 0) rec.FolderError = data.read_error;
      return -1;
    }
    const std::string_view name(entry->d_name);
    if (!data.matches_everything && !MatchesPattern(pattern, name)) continue;
    // The name alone makes an entry hidden: whatever its status would say, the entry is left
    // out, so there is no need to ask.
    if ((refused & attrHidden) != 0 && IsHiddenName(name)) continue;

    // The entry's status must be what the status of its full path (folder part + name) says,
    // as anywhere else in the system: a path that passes through more links than the system
    // follows is refused, and so is the entry. Asking relative to the open folder costs one
    // lookup instead of one per component of the path, and gives the same answer when the name
    // is not a link: the folder part was resolved when the folder was opened, with the links it
    // holds and search permission all the way, and a name that is not a link adds no link to
    // follow. A link (or an entry of unknown type) may add the one link too many, and only the
    // full path counts the links of the folder part, so those are asked by their full path while
    // it fits one call. A longer full path is asked relative to the open folder, which was
    // reached in steps: no entry is lost to the length of its path.
    struct stat status;
    const char* path = nullptr;
    const bool fits_one_call = prefix_length + name.size() < PATH_MAX;
    // A caller that takes links as entries of their own has them by their own status.
    const int at_flags = (refused & attrLink) != 0 ? 0 : AT_SYMLINK_NOFOLLOW;
    if (fits_one_call && at_flags == 0 &&
        (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)) {
      data.path.resize(prefix_length);
      data.path.append(name);
      path = data.path.c_str();
      if (stat(path, &status) != 0) {
        NoteSearchFailure(rec, name);
        continue;
      }
    } else if (fstatat(data.folder, entry->d_name, &status, at_flags) != 0) {
      NoteSearchFailure(rec, name);
      continue;
    }

    const std::uint32_t attributes = ModeToAttributes(status, path, name);
    if ((attributes & refused) != 0) continue;

    rec.Name.assign(name);
    rec.Attributes = attributes;
    rec.Size = static_cast<std::int64_t>(status.st_size);
    rec.Time = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    data.entry = FileIdentity{status.st_dev, status.st_ino};
    if (path == nullptr && name == ".") data.folder_identity = data.entry;
    return 0;
  }
}

void SearchClose(TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  rec.FindHandle.reset();
}

std::optional<FileIdentity> OpenFolderIdentity(const TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  if (!rec.FindHandle || rec.FindHandle->folder < 0) return std::nullopt;
  // Every folder of a walk is asked this once; its "." has usually been delivered already.
  if (rec.FindHandle->folder_identity) return rec.FindHandle->folder_identity;
  struct stat status;
  if (fstat(rec.FindHandle->folder, &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

FileIdentity EntryIdentity(const TSearchRec& rec) {
  if (!rec.FindHandle) return {};
  return rec.FindHandle->entry;
}

std::uint32_t ModeToAttributes(const struct stat& status, const char* path, std::string_view name) {
  ErrnoKeeper keep_errno;
  std::uint32_t attributes = attrArchive;
  const mode_t mode = status.st_mode;
  if (S_ISDIR(mode)) attributes |= attrFolder;
  if (IsHiddenName(name)) attributes |= attrHidden;
  if ((mode & S_IWUSR) == 0) attributes |= attrReadOnly;
  if (S_ISSOCK(mode) || S_ISBLK(mode) || S_ISCHR(mode) || S_ISFIFO(mode)) attributes |= attrSystem;
  if (S_ISLNK(mode)) {
    attributes |= attrLink;
    struct stat target;
    if (path != nullptr && stat(path, &target) == 0 && S_ISDIR(target.st_mode)) {
      attributes |= attrFolder;
    }
  }
  return attributes;
}

}  // namespace qlx::listing
