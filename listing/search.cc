#include "listing/search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "listing/errno_keeper.h"
#include "listing/folder_open.h"
#include "listing/long_path.h"
#include "listing/posix_handles.h"

namespace qlx::listing {

struct TUnixFindData {
  /// Bytes of `search_spec` that form the folder part, its last "/" included; 0 when none.
  std::size_t prefix_length = 0;
  std::string search_spec;
  /// What the mask lets through, and the pattern and folder part, which point into
  /// `search_spec`.
  FolderReadChoices choices;
  /// The open folder; none until the first entry is requested.
  UniqueFd folder;
  /// Reads `folder` once it is open.
  std::optional<FolderReader> reader;
  /// The entry last delivered, as its status (links followed) reported it.
  FileIdentity entry;

  std::string_view FolderPart() const {
    return std::string_view(search_spec).substr(0, prefix_length);
  }
};

void TUnixFindDataDeleter::operator()(TUnixFindData* data) const noexcept { delete data; }

namespace {

std::uint32_t AttributesOf(EntryKind kind, bool read_only, std::string_view name) {
  std::uint32_t attributes = attrArchive;
  if (kind == EntryKind::kFolder) attributes |= attrFolder;
  if (kind == EntryKind::kSpecial) attributes |= attrSystem;
  if (kind == EntryKind::kLink) attributes |= attrLink;
  if (IsHiddenName(name)) attributes |= attrHidden;
  if (read_only) attributes |= attrReadOnly;
  return attributes;
}

// The reader's choices for an effective mask: an entry passes when its attributes lie within
// it. attrArchive and attrReadOnly are always in it; the status is always asked, for the
// read-only bit, the size and the time.
FolderReadChoices ChoicesOfMask(std::uint8_t effective_mask) {
  FolderReadChoices choices;
  choices.folders = (effective_mask & attrFolder) != 0;
  choices.hidden_entries = (effective_mask & attrHidden) != 0;
  choices.special_entries = (effective_mask & attrSystem) != 0;
  choices.links_as_entries = (effective_mask & attrLink) != 0;
  choices.dot_entries = true;
  choices.status = EntryStatus::kAlways;
  return choices;
}

// A folder part too long for one call that names a folder directly below the folder `parent`
// still holds open is opened relative to it: one lookup instead of one per component of the
// path from the root. Anything else is left to SearchNext's open by path.
void OpenBelow(const TUnixFindData& parent, TUnixFindData& data) {
  const std::string_view folder_part = data.FolderPart();
  const std::string_view parent_part = parent.FolderPart();
  if (!parent.folder.open() || folder_part.size() < PATH_MAX || parent_part.empty() ||
      folder_part.size() < parent_part.size() + 2 || !folder_part.starts_with(parent_part)) {
    return;
  }
  const std::string name(
      folder_part.substr(parent_part.size(), folder_part.size() - parent_part.size() - 1));
  if (name.find('/') != std::string::npos || name == "." || name == "..") return;
  data.folder.Reset(openat(parent.folder.get(), name.c_str(), kOpenFolderToRead));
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
  const std::size_t last_slash = search_spec.rfind('/');
  data.prefix_length = last_slash == std::string_view::npos ? 0 : last_slash + 1;
  data.choices =
      ChoicesOfMask(static_cast<std::uint8_t>((mask | attrArchive | attrReadOnly) & 0xFF));
  data.choices.pattern = std::string_view(data.search_spec).substr(data.prefix_length);
  // The entry's status must be what the status of its full path (folder part + name) says, as
  // anywhere else in the system: a path that passes through more links than the system follows
  // is refused, and so is the entry.
  data.choices.folder_path = data.FolderPart();
  if (previous) OpenBelow(*previous, data);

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
  if (!data.reader) {
    if (!data.folder.open()) {
      const std::string_view folder_part = data.FolderPart();
      data.folder.Reset(OpenLongPath(
          folder_part.empty() ? std::string("./") : std::string(folder_part), kOpenFolderToRead));
      if (!data.folder.open()) {
        rec.FolderError = errno;
        return -1;
      }
    }
    data.reader.emplace(data.folder.get(), data.choices);
  }
  const FolderReader::Entry* entry = data.reader->Next();
  rec.FolderError = data.reader->error();
  if (entry == nullptr) return -1;
  rec.Name.assign(entry->name);
  rec.Attributes = AttributesOf(entry->kind, entry->read_only, entry->name);
  rec.Size = entry->size;
  rec.Time = entry->time;
  data.entry = entry->identity;
  return 0;
}

void SearchClose(TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  rec.FindHandle.reset();
}

std::optional<FileIdentity> OpenFolderIdentity(const TSearchRec& rec) {
  ErrnoKeeper keep_errno;
  if (!rec.FindHandle || !rec.FindHandle->folder.open()) return std::nullopt;
  // The folder's "." has usually been delivered already.
  if (rec.FindHandle->reader && rec.FindHandle->reader->identity()) {
    return rec.FindHandle->reader->identity();
  }
  struct stat status;
  if (fstat(rec.FindHandle->folder.get(), &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

FileIdentity EntryIdentity(const TSearchRec& rec) {
  if (!rec.FindHandle) return {};
  return rec.FindHandle->entry;
}

std::uint32_t ModeToAttributes(const struct stat& status, const char* path, std::string_view name) {
  ErrnoKeeper keep_errno;
  const EntryKind kind = KindOfMode(status.st_mode);
  std::uint32_t attributes = AttributesOf(kind, (status.st_mode & S_IWUSR) == 0, name);
  struct stat target;
  if (kind == EntryKind::kLink && path != nullptr && stat(path, &target) == 0 &&
      S_ISDIR(target.st_mode)) {
    attributes |= attrFolder;
  }
  return attributes;
}

}  // namespace qlx::listing
