#include "listing/folder_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "listing/errno_keeper.h"

namespace qlx::listing {
namespace {

// Bytes asked of the system per directory read. Large enough that most folders come in one read
// (plus the empty read that marks the end).
constexpr std::size_t kReadBufferSize = 64 * 1024;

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

}  // namespace

std::optional<EntryKind> KindOfType(unsigned char type) {
  switch (type) {
    case DT_UNKNOWN:
      return std::nullopt;
    case DT_DIR:
      return EntryKind::kFolder;
    case DT_LNK:
      return EntryKind::kLink;
    case DT_SOCK:
    case DT_BLK:
    case DT_CHR:
    case DT_FIFO:
      return EntryKind::kSpecial;
    default:
      return EntryKind::kFile;
  }
}

EntryKind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  if (S_ISSOCK(mode) || S_ISBLK(mode) || S_ISCHR(mode) || S_ISFIFO(mode)) {
    return EntryKind::kSpecial;
  }
  return EntryKind::kFile;
}

bool IsHiddenName(std::string_view name) {
  return name.size() >= 2 && name[0] == '.' && name[1] != '.';
}

FolderReader::FolderReader(int folder, const FolderReadChoices& choices)
    : folder_(folder), choices_(choices), matches_everything_(choices.pattern == "*") {
  if (choices_.dot_entries) return;
  ErrnoKeeper keep_errno;
  // Entries whose status is not asked would otherwise be delivered from a folder that may be
  // read but not searched, where none of them can be opened or queried: the folder is refused
  // as a whole, as a status query per entry would refuse each of them.
  struct stat self;
  if (fstatat(folder_, ".", &self, 0) != 0) {
    NoteError(errno);
    ended_ = true;
    return;
  }
  identity_ = FileIdentity{self.st_dev, self.st_ino};
}

FolderReader::~FolderReader() = default;

// Like readdir, it asks the system again after an end, and it passes over slots whose inode
// number is 0, which some file systems leave for removed entries.
const ::dirent64* FolderReader::ReadNext() {
  for (;;) {
    if (read_at_ >= read_end_) {
      if (!entries_) entries_.reset(new char[kReadBufferSize]);
      const ssize_t got = getdents64(folder_, entries_.get(), kReadBufferSize);
      read_at_ = 0;
      read_end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
      // A read that fails part-way ends the folder like its real end does: what was delivered
      // stands, and the failure is the reader's error.
      if (got < 0) NoteError(errno);
      if (got <= 0) return nullptr;
    }
    const auto* entry = reinterpret_cast<const ::dirent64*>(entries_.get() + read_at_);
    read_at_ += entry->d_reclen;
    if (entry->d_ino != 0) return entry;
  }
}

const FolderReader::Entry* FolderReader::Next() {
  if (ended_) return nullptr;
  ErrnoKeeper keep_errno;
  const bool follow = !choices_.links_as_entries;
  for (;;) {
    const ::dirent64* read = ReadNext();
    if (read == nullptr) return nullptr;
    const std::string_view name(read->d_name);
    if (!choices_.dot_entries && (name == "." || name == "..")) continue;
    if (!matches_everything_ && !MatchesPattern(choices_.pattern, name)) continue;
    // The name alone makes an entry hidden, and the read's type alone a special file: whatever
    // a status would say, the entry is left out, so there is no need to ask.
    if (!choices_.hidden_entries && IsHiddenName(name)) continue;
    const unsigned char type = read->d_type;
    const std::optional<EntryKind> read_kind = KindOfType(type);
    if (!choices_.special_entries && read_kind == EntryKind::kSpecial) continue;

    const bool asked = choices_.status == EntryStatus::kAlways || !read_kind ||
                       (read_kind == EntryKind::kLink && follow);
    bool by_path = false;
    if (asked) {
      // A link is followed from the open folder by default: its target is what counts, and
      // however many links the path to the folder passed, only this link's own chain does.
      // With the folder's path given, a link (or an entry of no kind, which may be one) is asked
      // by its full path while it fits one call instead: that counts the links of the folder's
      // path too, as the system does for that full path. A name that is not a link adds no link
      // to follow, so asking it relative to the folder gives the same answer for one lookup
      // instead of one per component.
      struct stat status;
      by_path = choices_.folder_path && follow && (type == DT_LNK || type == DT_UNKNOWN) &&
                choices_.folder_path->size() + name.size() < PATH_MAX;
      int asked_status;
      if (by_path) {
        path_.assign(*choices_.folder_path);
        path_.append(name);
        asked_status = stat(path_.c_str(), &status);
      } else {
        asked_status = fstatat(folder_, read->d_name, &status, follow ? 0 : AT_SYMLINK_NOFOLLOW);
      }
      if (asked_status != 0) {
        // The folder's own "." cannot be asked when the folder may be read but not searched:
        // then no entry of it can be, and that is the folder's failure, not the entries'.
        if (name == ".") NoteError(errno);
        continue;
      }
      entry_.kind = KindOfMode(status.st_mode);
      entry_.read_only = (status.st_mode & S_IWUSR) == 0;
      entry_.size = static_cast<std::int64_t>(status.st_size);
      entry_.time = static_cast<std::int64_t>(status.st_mtim.tv_sec);
      entry_.identity = FileIdentity{status.st_dev, status.st_ino};
    } else {
      entry_.kind = *read_kind;
      entry_.read_only = false;
      entry_.size = 0;
      entry_.time = 0;
      entry_.identity = FileIdentity{};
    }
    if (!choices_.folders && entry_.kind == EntryKind::kFolder) continue;
    if (!choices_.special_entries && entry_.kind == EntryKind::kSpecial) continue;
    // "." is the folder itself, so its answer is the one fstat would give.
    if (asked && !by_path && name == ".") identity_ = entry_.identity;
    entry_.name = name;
    return &entry_;
  }
}

}  // namespace qlx::listing
