// Reading one open folder: its entries, one at a time, each with its kind and what its status
// says, as the reader's choices ask.
#ifndef QLX_LISTING_FOLDER_READER_H_
#define QLX_LISTING_FOLDER_READER_H_

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qlx::listing {

/// Device and inode of a file: what tells two paths to the same folder apart from two folders.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

/// What an entry is. A link that is followed is what its target is; kLink is a link taken as an
/// entry of its own.
enum class EntryKind : std::uint8_t { kFile, kFolder, kLink, kSpecial };

/// The kind that a folder read's type of an entry (a dirent d_type) gives; nullopt for
/// DT_UNKNOWN, which some file systems give for every entry. kSpecial for sockets, FIFOs and
/// block and character devices; every other type that is not a folder or a link is a file.
std::optional<EntryKind> KindOfType(unsigned char type);

/// The kind that a status's mode gives, by the same rule.
EntryKind KindOfMode(mode_t mode);

/// Whether `name` is hidden: two bytes or more, the first ".", the second not ".".
bool IsHiddenName(std::string_view name);

/// What a reader asks of the system for each entry beyond the folder read itself.
enum class EntryStatus : std::uint8_t {
  /// Only where the folder read gives no kind (some file systems never do) or the entry is a
  /// symbolic link to follow: the kind of every other entry comes from the read, and its size,
  /// time, identity and read-only mark stay 0 and false.
  kWhereNeeded,
  /// For every entry, so that its size, time, identity and read-only mark are filled.
  kAlways,
};

/// Which entries a reader delivers, and what it asks of each.
struct FolderReadChoices {
  /// Folders ("." and ".." included, when `dot_entries` is set); when false, only entries of
  /// other kinds.
  bool folders = true;
  /// Entries whose name is hidden (IsHiddenName).
  bool hidden_entries = false;
  /// Sockets, FIFOs and devices, or links to one.
  bool special_entries = false;
  /// Each symbolic link as an entry of its own (kLink, its own size and time), wherever it leads
  /// or whether it leads anywhere; when false, a link is followed from the open folder and is
  /// what its target is, and a link that leads nowhere is passed over.
  bool links_as_entries = false;
  /// The folder's "." and "..", in their place in the read.
  bool dot_entries = false;
  EntryStatus status = EntryStatus::kWhereNeeded;
  /// The names delivered: "*" any run of bytes, "?" any one byte, every other byte itself; a
  /// leading "." is not special. "*" alone takes every name without looking at it.
  std::string_view pattern = "*";
  /// When given, the path by which the folder was opened, up to and including its last "/" (empty
  /// for the working folder): a link to follow, and an entry of no kind, is then asked by its full
  /// path while that fits one system call, so that the links on the folder's own path count
  /// toward the system's limit as they do for that path. Otherwise every entry is asked relative
  /// to the open folder, so that only the link's own chain counts. Not copied: it must outlive
  /// the reader.
  std::optional<std::string_view> folder_path;
};

/// One folder's entries, in the order the system's directory read gives them, without sorting
/// and without collecting them. The reader borrows the folder's descriptor: the caller keeps it
/// open while the reader is used, and closes it; the reader never does. errno is left as it was
/// by every member.
class FolderReader {
 public:
  /// One delivered entry; its name lies in the reader and is valid until the next `Next`.
  struct Entry {
    std::string_view name;
    EntryKind kind = EntryKind::kFile;
    /// The owner-write bit (octal 200) is clear.
    bool read_only = false;
    /// Bytes, and the modification time in whole seconds since 1970-01-01 00:00:00 UTC, as
    /// the status (links followed unless taken as entries) reports them.
    std::int64_t size = 0;
    std::int64_t time = 0;
    FileIdentity identity;
  };

  /// Reads the folder open as `folder` (read with kOpenFolderToRead). Unless "." is delivered as
  /// an entry, it is asked first: a folder that may be read but not searched, whose entries none
  /// can be asked or opened, delivers nothing and that failure is its `error()`.
  FolderReader(int folder, const FolderReadChoices& choices);
  ~FolderReader();
  FolderReader(const FolderReader&) = delete;
  FolderReader& operator=(const FolderReader&) = delete;

  /// The next entry that the choices pass; null at the end of the folder or on a failing read.
  /// An entry whose status is asked and cannot be had (a link that leads nowhere, an entry
  /// removed since the read) is passed over. Like readdir, a call after the end asks the system
  /// again.
  const Entry* Next();

  /// Why the folder could not be read wholly, as an errno value: a read that failed part-way, or
  /// its own "." that could not be asked (it may be read but not searched). 0 while neither
  /// happened; the first one stays.
  int error() const { return error_; }

  /// Device and inode of the folder, from its "." once that was asked relative to it (that is
  /// the answer fstat would give); nullopt before.
  const std::optional<FileIdentity>& identity() const { return identity_; }

 private:
  /// Where the next entry of the system's read lies; null at the end or on a failing read.
  const ::dirent64* ReadNext();
  void NoteError(int error) {
    if (error_ == 0) error_ = error;
  }

  const int folder_;
  const FolderReadChoices choices_;
  const bool matches_everything_;
  bool ended_ = false;
  int error_ = 0;
  std::optional<FileIdentity> identity_;
  /// Entries as the last directory read gave them; `read_at` is the next one to hand out.
  /// Allocated on the first read, never per entry.
  std::unique_ptr<char[]> entries_;
  std::size_t read_end_ = 0;
  std::size_t read_at_ = 0;
  /// The folder's path and the current entry's name, built only for entries asked by full path;
  /// cut back each time, so that its storage is reused across a folder of any size.
  std::string path_;
  Entry entry_;
};

}  // namespace qlx::listing

#endif  // QLX_LISTING_FOLDER_READER_H_
