// Folders read ahead of the walk on a few I/O threads, so that a drive where every request waits
// (a network share, a FUSE mount, a cold disk) has many requests in flight instead of one.
#ifndef QLX_LISTING_READ_AHEAD_H_
#define QLX_LISTING_READ_AHEAD_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listing/folder_reader.h"
#include "listing/posix_handles.h"

namespace qlx::listing {

/// An open folder of a walk, shared by whoever still opens names relative to it: the walk's level
/// and the reads of its sub-folders still to start. Each one open is counted in the walk's count
/// of folders held open, on whichever thread it opens and closes.
class HeldFolder {
 public:
  /// Takes `folder`, open, and counts it in `open_count` until it closes.
  HeldFolder(UniqueFd folder, std::atomic<std::size_t>& open_count) noexcept;
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  int get() const noexcept { return folder_.get(); }

 private:
  UniqueFd folder_;
  std::atomic<std::size_t>& open_count_;
};
using SharedFolder = std::shared_ptr<HeldFolder>;

/// Where a folder stands in the walk: its position among its parent's sub-folders, and the
/// parent's place (none for the top folder). Sub-folders of one folder share their parent's.
struct WalkPlace {
  std::uint32_t index = 0;
  /// Levels of the walk above the folder: 0 for the top folder.
  std::size_t depth = 0;
  std::shared_ptr<const WalkPlace> up;
};
using WalkOrder = std::shared_ptr<const WalkPlace>;

/// Whether the walk lists the folder at `a` before the one at `b`: a folder comes before its
/// sub-folders, and those before its next sibling.
bool ComesBefore(const WalkPlace& a, const WalkPlace& b);

/// One entry of a folder read ahead, as its FolderReader delivered it; its name lies in the
/// read's `names` at `name_at`.
struct ReadEntry {
  std::uint32_t name_at = 0;
  std::uint32_t name_size = 0;
  EntryKind kind = EntryKind::kFile;
  std::int64_t size = 0;
  std::int64_t time = 0;
};

/// The device and inode of the folders above one being read ahead, nearest first.
struct Ancestry {
  FileIdentity identity;
  std::shared_ptr<const Ancestry> up;
};

/// A folder as the walk would have read it: what it gives is the same, whatever thread read it.
struct FolderRead {
  /// errno of the open, 0 when the folder opened.
  int open_error = 0;
  /// The folder, while it is still open: the reads of its sub-folders keep it open until each
  /// has opened its own, and no longer, so that folders read far ahead hold no descriptor.
  SharedFolder folder;
  /// Device and inode from the folder's own "."; none when it delivered no entry.
  std::optional<FileIdentity> identity;
  /// Every delivered entry's name, one after another.
  std::string names;
  std::vector<ReadEntry> entries;
  /// As `FolderReader::error`: why the folder could not be listed wholly, after `entries`.
  int folder_error = 0;
  /// A failure (exhausted memory) met while reading, after `entries`: the walk raises it where
  /// its own read of the folder would have met it.
  std::exception_ptr failure;

  std::string_view Name(const ReadEntry& entry) const {
    return std::string_view(names).substr(entry.name_at, entry.name_size);
  }
};

class ReadAhead;
struct FolderJob;

/// One folder asked of a ReadAhead: its read once a thread has done it, and the sub-folders
/// posted after it.
class FolderTicket {
 public:
  FolderTicket() = default;
  explicit operator bool() const { return job_ != nullptr; }
  /// The folder's place in the walk.
  const WalkOrder& place() const;

 private:
  friend class ReadAhead;
  explicit FolderTicket(std::shared_ptr<FolderJob> job) : job_(std::move(job)) {}
  std::shared_ptr<FolderJob> job_;
};

/// A sub-folder a walk is to go into, and its read when one was asked ahead.
struct PendingFolder {
  std::string name;
  FolderTicket ahead;
};

/// Decides, on the reading threads, which sub-folders of a folder read ahead the walk will go
/// into, so that they are read ahead in turn. Called on any thread, concurrently: it must not
/// change anything.
class ReadAheadPlan {
 public:
  virtual ~ReadAheadPlan() = default;
  /// Appends to `sub_folders` (names only), in the walk's order, the folders the walk will go
  /// into from `read`, a folder with `depth` levels of the walk above it; appends none when the
  /// walk will not list `read` at all (its identity is that of one of `ancestors`, the folders
  /// above it).
  virtual void SubFolders(const FolderRead& read, std::size_t depth, const Ancestry* ancestors,
                          std::vector<PendingFolder>& sub_folders) const = 0;
};

/// A pool of I/O threads that open and read folders ahead of a walk, in the walk's order as far
/// as the bounds allow. The walk posts a folder's sub-folders as it lists the folder; each read
/// posts the sub-folders of the folder it read (as the plan says), so that the reads stay ahead
/// however deep the tree. Every result is taken back on the walk's thread.
/// Bounds: the threads open a folder only while the walk's count of folders held open is at
/// least two below `most_open` (those two are the walk's: a folder it opens itself, and a
/// folder's ".." while it climbs back); the reads not yet taken hold at most `most_bytes` of
/// entries: a read that would hold more is given up and left to the walk.
class ReadAhead {
 public:
  struct Settings {
    /// Flags for opening a folder below its parent.
    int open_flags = 0;
    /// What each folder's reader delivers and asks.
    FolderReadChoices read;
    std::size_t threads = 0;
    std::size_t most_open = 0;
    std::size_t most_bytes = 0;
  };

  /// Starts the threads, as many of `settings.threads` as the system gives; null when it gives
  /// none. `plan` and `open_count` must outlive the pool.
  static std::unique_ptr<ReadAhead> Start(const Settings& settings, const ReadAheadPlan& plan,
                                          std::atomic<std::size_t>& open_count);
  /// Stops and joins every thread; the reads not taken are dropped and their folders closed.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// Asks for the folders `sub_folders` below `parent` (their names set, their tickets empty),
  /// the folder at `place` in the walk; `ancestors` are `parent` and the folders above it. Fills
  /// the ticket of each one from `first` on.
  void Post(const SharedFolder& parent, const WalkOrder& place,
            std::shared_ptr<const Ancestry> ancestors, std::vector<PendingFolder>& sub_folders,
            std::size_t first = 0);

  /// The read of `ticket`, with the sub-folders it posted (those the plan chose, in order) in
  /// `sub_folders`. Waits while a thread reads it; reads it on the calling thread when no thread
  /// has started it (one descriptor more than the threads' share). nullopt when it was withdrawn
  /// or given up (the bounds, no descriptor to spare): the caller reads the folder its own way.
  std::optional<FolderRead> Take(const FolderTicket& ticket,
                                 std::vector<PendingFolder>& sub_folders);

  /// Withdraws the reads of `sub_folders` from `first` on that have not started, and waits for
  /// those under way to have opened their folder: after it, none of them opens a name relative
  /// to their parent. Reads already done keep their results.
  void Withdraw(std::vector<PendingFolder>& sub_folders, std::size_t first = 0);

 private:
  ReadAhead(const Settings& settings, const ReadAheadPlan& plan,
            std::atomic<std::size_t>& open_count);
  struct State;
  void Work() noexcept;
  /// Reads the folder of `job`, with a descriptor reserved for it in the count. A read `ahead`
  /// is given up when it would hold more than the bound; one the walk waits for is not.
  void Read(FolderJob& job, bool ahead) noexcept;

  const Settings settings_;
  const ReadAheadPlan& plan_;
  std::atomic<std::size_t>& open_count_;
  std::unique_ptr<State> state_;
};

}  // namespace qlx::listing

#endif  // QLX_LISTING_READ_AHEAD_H_
