#include "listing/list_folder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "listing/entry_filter.h"
#include "listing/entry_order.h"
#include "listing/folder_open.h"
#include "listing/folder_path.h"
#include "listing/folder_reader.h"
#include "listing/listing_line.h"
#include "listing/long_path.h"
#include "listing/posix_handles.h"
#include "listing/read_ahead.h"

namespace qlx::listing {
namespace {

// How many folders the walk keeps open at once, to open their sub-folders relative to them,
// those read ahead included. Only a folder with sub-folders still to walk keeps its descriptor
// (a folder gives it back as its last sub-folder opens), so this is the depth of folders with
// unwalked siblings, not the depth of the tree: 64 covers every level of real trees (/usr is
// under 20 deep) so that each folder is opened once, by one lookup. Past it the shallowest open
// folder is closed first: it is the one needed last, and it is reached again when its turn
// comes. It leaves hundreds of the usual 1024 descriptors free for the window and the toolkit;
// where descriptors run out sooner, the walk gives back what it holds and goes on with fewer,
// down to opening each folder by its path as with none kept.
constexpr std::size_t kMostOpenFolders = 64;

// Reading ahead. Measured with a pass-through FUSE drive that waits in every request (bench/
// latency.sh), a cold local disk and warm caches, on two cores and on one:
// - 32 threads keep enough requests in flight that a drive answering in 0.2 to 5 ms is no longer
//   what the walk waits for on trees of ordinary shape (many small folders). On the 10k tree at
//   1 ms, names alone took 1.1 s with 4 threads, 0.34 s with 16, 0.28 s with 24 and 32; all
//   columns 2.0 s with 16 and 1.7 s with 32. More threads only wait for descriptors, since every
//   one in flight holds one of the 64, and each thread reserves its stack.
// - On warm caches a request is answered in about a microsecond, less than handing it to
//   another thread costs: the walk starts no thread until 8 of the folders it opened and began
//   to read itself waited on the file system. A warm open and first read take 2 to 20 us, a
//   cold disk's or a network share's hundreds or thousands. A slow one counts only when the
//   thread slept in it (a voluntary context switch) and was not put aside for other work since
//   the last one (an involuntary one): on a busy machine a warm listing of the 1M tree met as
//   many slow opens (0.8 to 1.5%) as a cold one of the 100k tree (1.8%), and with this filter
//   only the cold one starts threads.
//   Only the file system's part is timed: counting the thread's sleeps during the whole walk
//   also counted the window's round trips to the X server during List.
constexpr std::size_t kReadAheadThreads = 32;
constexpr std::size_t kWaitsBeforeReadingAhead = 8;
constexpr std::int64_t kSlowFolderNs = 200'000;
constexpr std::size_t kMostBytesReadAhead = std::size_t{8} << 20;

// One folder of the walk in progress: the sub-folders it still has to walk, by name. Their
// full paths are the folder's own, "/" and the name, so the walk keeps one path text, cut back
// to the folder's length before each sub-folder is appended: memory held grows with the depth
// of the walk and the width of the folders on its chain, never with the length of each path
// times the depth.
struct Level {
  std::vector<PendingFolder> sub_folders;
  std::size_t next = 0;
  std::size_t path_length = 0;
  bool on_chain = false;
  // The folder's device and inode, when it is on the chain: what a folder reached again must
  // show to be this one.
  FileIdentity identity;
  // The folder itself while it has sub-folders left to open relative to it; closed when its
  // last one is open, or to make room.
  SharedFolder folder;
  // Its place in the walk, while the walk reads ahead.
  WalkOrder place;

  bool HasSubFoldersLeft() const { return next < sub_folders.size(); }
};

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

// Whether the walk goes into the sub-folders of a folder with `depth` levels of the walk above
// it.
bool WalksSubFoldersAt(const ListChoices& choices, std::size_t depth) {
  const std::size_t entry_depth = depth + 1;
  return choices.scan_sub_folders &&
         (choices.max_depth == ListChoices::kNoDepthLimit || entry_depth < choices.max_depth);
}

// A link back to a folder on the walk's own chain gave its line in its parent; walking it again
// would repeat the walk one level deeper, until the paths grow too long for the system.
bool Repeats(const Ancestry* chain, const FileIdentity& identity) {
  for (; chain != nullptr; chain = chain->up.get()) {
    if (chain->identity == identity) return true;
  }
  return false;
}

// What each folder's read delivers: files and folders, with hidden ones and links as the
// choices say; every entry's status only for the lines' sizes and dates, or to sort by them.
FolderReadChoices ReadChoices(const ListChoices& choices) {
  const bool status_needed = choices.fields.size || choices.fields.date ||
                             choices.sort == SortKey::kSize || choices.sort == SortKey::kDate;
  FolderReadChoices read;
  read.hidden_entries = choices.hidden_entries;
  read.links_as_entries = !choices.follow_links;
  read.status = status_needed ? EntryStatus::kAlways : EntryStatus::kWhereNeeded;
  return read;
}

// The walk's rules, for the threads that read ahead: the same sub-folders, in the same order, as
// the walk notes when it lists the folder itself. Sorting the folders alone gives them the order
// they have among all the entries sorted, since the order is total.
class WalkPlan final : public ReadAheadPlan {
 public:
  explicit WalkPlan(const ListChoices& choices) : choices_(choices) {}
  void SubFolders(const FolderRead& read, std::size_t depth, const Ancestry* ancestors,
                  std::vector<PendingFolder>& sub_folders) const override {
    if (!read.identity || Repeats(ancestors, *read.identity)) return;
    if (!WalksSubFoldersAt(choices_, depth)) return;
    std::vector<FolderEntry> folders;
    for (const ReadEntry& entry : read.entries) {
      if (entry.kind != EntryKind::kFolder) continue;
      const std::string_view name = read.Name(entry);
      if (choices_.filter != nullptr && choices_.filter->Excludes(name)) continue;
      folders.push_back(FolderEntry{std::string(name), true, false, entry.size, entry.time});
    }
    if (choices_.sort != SortKey::kNone || choices_.reverse) {
      SortEntries(folders, choices_.sort, choices_.reverse);
    }
    for (FolderEntry& folder : folders) {
      sub_folders.push_back(PendingFolder{std::move(folder.name), {}});
    }
  }

 private:
  const ListChoices& choices_;
};

// Counts the folders whose open and first read, timed together, waited on the file system.
class SlowFolders {
 public:
  void Start() { started_ = Now(); }
  void Stop() {
    if (Now() - started_ <= kSlowFolderNs) return;
    // Only slow folders ask the system; the switches in between go with the next one asked.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    if (usage.ru_nvcsw > slept_ && usage.ru_nivcsw == put_aside_) ++waits_;
    slept_ = usage.ru_nvcsw;
    put_aside_ = usage.ru_nivcsw;
  }
  bool Waiting() const { return waits_ >= kWaitsBeforeReadingAhead; }

 private:
  static std::int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  }
  std::int64_t started_ = 0;
  long slept_ = 0;
  long put_aside_ = 0;
  std::size_t waits_ = 0;
};

// One walk's shared state. The buffers live here, not in each level, so that they keep their
// capacity from entry to entry and from folder to folder.
struct Walk {
  Walk(const ListChoices& walk_choices, LineSink& walk_lines, FolderFailureSink* walk_failures)
      : choices(walk_choices),
        lines(walk_lines),
        failures(walk_failures),
        // Below the top folder no name is opened through a link when links are not followed:
        // a sub-folder replaced by a link while the walk runs must not take it out of the tree.
        read_flags(kOpenFolderToRead | (walk_choices.follow_links ? 0 : O_NOFOLLOW)),
        step_flags(kOpenFolderAsStep | (walk_choices.follow_links ? 0 : O_NOFOLLOW)),
        plan(walk_choices) {}

  // Every folder descriptor of the walk, on whichever thread: declared first, so that it
  // outlives every holder.
  std::atomic<std::size_t> open_folders{0};
  const ListChoices& choices;
  LineSink& lines;
  FolderFailureSink* failures;
  const int read_flags;
  const int step_flags;
  // The folder being listed, absolute, without a trailing "/" ("" for the root); while its
  // entries are processed it holds "/" and the entry's name beyond that.
  std::string path;
  // The folder being listed and its ancestors in this walk, nearest first.
  std::shared_ptr<const Ancestry> chain;
  // The levels in progress, deepest last. The walk goes down by a loop, not by nested calls,
  // so that no depth of folders can exhaust the stack.
  std::vector<Level> levels;
  // The entries of the folder being listed when they are sorted; the first `sorting` are its
  // own. Never shrunk, so that the names keep their capacity from folder to folder.
  std::vector<FolderEntry> entries;
  std::size_t sorting = 0;
  WalkPlan plan;
  SlowFolders slow_folders;
  // Reading ahead is started once at most: where it could not start, or had to stop for want of
  // descriptors, the walk reads every folder itself to the end.
  bool read_ahead_started = false;
  // Declared last: its threads stop before anything they use goes.
  std::unique_ptr<ReadAhead> ahead;
};

// The walk's path of a folder as the system and the user know it: the walk writes the root as
// the empty text, so that each of its entries' paths is the folder's, "/" and the name.
const std::string& PathOrRoot(const std::string& walk_path) {
  static const std::string kRoot = "/";
  return walk_path.empty() ? kRoot : walk_path;
}

// Tells the failure sink of the folder at `walk.path`.
void ReportFailure(const Walk& walk, int error) {
  if (walk.failures != nullptr) walk.failures->FolderFailed(PathOrRoot(walk.path), error);
}

SharedFolder Hold(Walk& walk, int fd) {
  return std::make_shared<HeldFolder>(UniqueFd(fd), walk.open_folders);
}

// Closes the folder a level keeps, once no read ahead is about to open a name in it.
void GiveBack(Walk& walk, Level& level) {
  if (walk.ahead) walk.ahead->Withdraw(level.sub_folders, level.next);
  level.folder.reset();
}

// Closes the shallowest folder the walk holds open other than `keep`: the one whose sub-folders
// come last. A deeper folder stays open, for the walk to climb back to it by ".." when its turn
// comes. False when there is none to close.
bool GiveBackOne(Walk& walk, int keep) {
  for (std::size_t i = 0; i < walk.levels.size(); ++i) {
    Level& level = walk.levels[i];
    if (!level.folder || level.folder->get() == keep) continue;
    for (std::size_t deeper = i + 1; deeper < walk.levels.size(); ++deeper) {
      if (walk.levels[deeper].folder) {
        GiveBack(walk, level);
        return true;
      }
    }
    return false;
  }
  return false;
}

void MakeRoom(Walk& walk, int keep) {
  while (walk.open_folders.load() >= kMostOpenFolders && GiveBackOne(walk, keep)) {
  }
}

// openat, with room made among the walk's own descriptors first when it holds its most, and
// again whenever the system has none left to give.
int OpenAt(Walk& walk, int at, const char* name, int flags) {
  MakeRoom(walk, at);
  for (;;) {
    const int fd = openat(at, name, flags);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    // Giving one back leaves errno as it is: still the reason when there is none to give.
    if (!GiveBackOne(walk, at)) return -1;
  }
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

// Whether `fd` is the folder of `level`: a folder reached again by its name may have been
// renamed or replaced since, and then it is not the one the walk was in.
bool IsFolderOf(const Level& level, int fd) {
  if (!level.on_chain) return true;
  const std::optional<FileIdentity> identity = IdentityOf(fd);
  return identity && *identity == level.identity;
}

// The folder of level `depth` open again, reached one name at a time from its nearest open
// ancestor (or from the top folder's path): each name resolves on its own, so neither the
// length of the path nor the links it passes through can refuse what the walk reached before.
// Each folder on the way must be the one the walk was in. The levels on the way that still have
// sub-folders to walk keep their descriptors. -1 with errno set when a step fails.
int Reopen(Walk& walk, std::size_t depth) {
  std::size_t from = depth;
  while (from > 0 && !walk.levels[from].folder) --from;
  // Kept by the level it opens when that level still needs it, else closed on the way down.
  auto keep = [&walk, depth](std::size_t level, int opened, SharedFolder& passing) {
    Level& reached = walk.levels[level];
    SharedFolder held = Hold(walk, opened);
    const int fd = held->get();
    if (reached.HasSubFoldersLeft() || level == depth) {
      reached.folder = std::move(held);
    } else {
      passing = std::move(held);
    }
    return fd;
  };
  SharedFolder passing;
  int at;
  if (walk.levels[from].folder) {
    at = walk.levels[from].folder->get();
  } else {
    const std::string top = walk.path.substr(0, walk.levels[0].path_length);
    MakeRoom(walk, -1);
    const int opened = OpenLongPath(PathOrRoot(top), kOpenFolderAsStep);
    if (opened < 0) return -1;
    at = keep(0, opened, passing);
  }
  for (std::size_t level = from + 1; level <= depth; ++level) {
    const std::size_t begin = walk.levels[level - 1].path_length + 1;
    const std::string name = walk.path.substr(begin, walk.levels[level].path_length - begin);
    const int opened = OpenAt(walk, at, name.c_str(), walk.step_flags);
    if (opened < 0) return -1;
    at = keep(level, opened, passing);
    if (!IsFolderOf(walk.levels[level], at)) {
      walk.levels[level].folder.reset();
      errno = ENOENT;
      return -1;
    }
  }
  return at;
}

// Stops reading ahead: its threads end and the folders they read and hold are closed; the walk
// reads every folder itself from here on.
void StopReadingAhead(Walk& walk) {
  if (!walk.ahead) return;
  walk.ahead.reset();
  for (Level& level : walk.levels) {
    for (PendingFolder& sub_folder : level.sub_folders) sub_folder.ahead = FolderTicket();
  }
}

// Closes every folder the walk keeps.
void GiveBackAll(Walk& walk) {
  StopReadingAhead(walk);
  for (Level& level : walk.levels) level.folder.reset();
}

// The sub-folder at `walk.path`, below the deepest level, opened for reading one name at a time
// from the top folder with two descriptors at most: what still works when descriptors have run
// out, and still passes any number of links. -1 with errno set when a step fails.
int OpenByNames(const Walk& walk) {
  const std::string top = walk.path.substr(0, walk.levels[0].path_length);
  UniqueFd at(OpenLongPath(PathOrRoot(top), kOpenFolderAsStep));
  if (!at.open()) return -1;
  for (std::size_t level = 1; level <= walk.levels.size(); ++level) {
    const std::size_t begin = walk.levels[level - 1].path_length + 1;
    const std::size_t end =
        level < walk.levels.size() ? walk.levels[level].path_length : walk.path.size();
    const std::string name = walk.path.substr(begin, end - begin);
    const bool last = level == walk.levels.size();
    UniqueFd next(openat(at.get(), name.c_str(), last ? walk.read_flags : walk.step_flags));
    if (!next.open()) return -1;
    if (last) return next.Release();
    if (!IsFolderOf(walk.levels[level], next.get())) {
      errno = ENOENT;
      return -1;
    }
    at = std::move(next);
  }
  return -1;
}

// Opens for reading the sub-folder of the deepest level named `name`, whose path `walk.path`
// holds, relative to its folder. -1 with errno set when it cannot be opened.
int OpenSubFolder(Walk& walk, const std::string& name) {
  const std::size_t depth = walk.levels.size() - 1;
  Level& parent = walk.levels[depth];
  const int at = parent.folder ? parent.folder->get() : Reopen(walk, depth);
  if (at >= 0) {
    const int fd = OpenAt(walk, at, name.c_str(), walk.read_flags);
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  } else if (errno != EMFILE && errno != ENFILE) {
    return -1;
  }
  // No descriptor to spare even with every other one given back: keep none, and reach the
  // folder by its names, or, with a single descriptor left, by its path, as with none kept.
  GiveBackAll(walk);
  const int fd = OpenByNames(walk);
  if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
  return OpenLongPath(walk.path, walk.read_flags);
}

// Hands over the line of one entry of the folder being listed. `name_at` is where names start
// in `walk.path`.
void GiveLine(Walk& walk, std::size_t name_at, std::string_view name, bool is_folder, bool is_link,
              std::int64_t size, std::int64_t time) {
  const LineFields fields = walk.choices.fields;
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
}

// Starts the level of the folder whose identity is `identity` (none when it delivered no
// entry). False, and no level, when the folder is one of its own ancestors.
bool EnterFolder(Walk& walk, Level& level, const std::optional<FileIdentity>& identity) {
  level.path_length = walk.path.size();
  if (identity) {
    if (Repeats(walk.chain.get(), *identity)) return false;
    walk.chain = std::make_shared<const Ancestry>(Ancestry{*identity, walk.chain});
    level.on_chain = true;
    level.identity = *identity;
  }
  // The folder's part of every full path is written once; each entry only replaces the name.
  walk.path.push_back('/');
  return true;
}

// Ends the listing of a folder: its failure reported, and its level kept while it has
// sub-folders to walk, which are read ahead when the walk does that.
void LeaveFolder(Walk& walk, Level level, int error) {
  walk.path.resize(level.path_length);
  if (error != 0) ReportFailure(walk, error);
  walk.levels.push_back(std::move(level));
  Level& pushed = walk.levels.back();
  if (walk.ahead && pushed.folder && pushed.place && !pushed.sub_folders.empty() &&
      !pushed.sub_folders[0].ahead) {
    walk.ahead->Post(pushed.folder, pushed.place, walk.chain, pushed.sub_folders);
  }
}

// The place in the walk of the sub-folder the deepest level has just entered.
WalkOrder PlaceBelow(const Walk& walk) {
  if (!walk.ahead || walk.levels.empty()) return nullptr;
  const Level& parent = walk.levels.back();
  return std::make_shared<const WalkPlace>(
      WalkPlace{static_cast<std::uint32_t>(parent.next - 1), walk.levels.size(), parent.place});
}

// Whether the walk's entries are sorted before they give their lines.
bool Sorted(const ListChoices& choices) {
  return choices.sort != SortKey::kNone || choices.reverse;
}

// Takes one entry of the folder being listed, in the order its lines come: it gives its line
// when the show mode and the filter keep it, and it is noted as a sub-folder to walk when
// `sub_folders` is given.
void TakeEntry(Walk& walk, std::size_t name_at, std::vector<PendingFolder>* sub_folders,
               std::string_view name, bool is_folder, bool is_link, std::int64_t size,
               std::int64_t time) {
  if (sub_folders != nullptr && is_folder)
    sub_folders->push_back(PendingFolder{std::string(name), {}});
  if (!Keeps(walk.choices.show, is_folder)) return;
  if (walk.choices.filter != nullptr && !walk.choices.filter->Selects(name)) return;
  GiveLine(walk, name_at, name, is_folder, is_link, size, time);
}

// Holds one entry of the folder being listed until all of them are read and sorted.
void HoldEntry(Walk& walk, std::string_view name, bool is_folder, bool is_link, std::int64_t size,
               std::int64_t time) {
  if (walk.sorting == walk.entries.size()) walk.entries.emplace_back();
  FolderEntry& entry = walk.entries[walk.sorting++];
  entry.name.assign(name);
  entry.is_folder = is_folder;
  entry.is_link = is_link;
  entry.size = size;
  entry.time = time;
}

// Sorts the entries held and takes them in that order.
void TakeHeldEntries(Walk& walk, std::size_t name_at, std::vector<PendingFolder>* sub_folders) {
  const std::span<FolderEntry> own(walk.entries.data(), walk.sorting);
  SortEntries(own, walk.choices.sort, walk.choices.reverse);
  for (const FolderEntry& entry : own) {
    TakeEntry(walk, name_at, sub_folders, entry.name, entry.is_folder, entry.is_link, entry.size,
              entry.time);
  }
}

// Lists the folder open as `folder`, whose path `walk.path` holds, reading it here, into a new
// deepest level. @return whether the folder was listed (it was not on the chain).
bool ListOneFolder(Walk& walk, SharedFolder folder, WalkOrder place) {
  const ListChoices& choices = walk.choices;
  const bool scan = WalksSubFoldersAt(choices, walk.levels.size());
  const bool sorted = Sorted(choices);
  const EntryFilter* filter = choices.filter;
  Level level;
  level.place = std::move(place);
  std::vector<PendingFolder>* sub_folders = scan ? &level.sub_folders : nullptr;
  int error = 0;
  {
    FolderReader reader(folder->get(), ReadChoices(choices));
    const FolderReader::Entry* entry = reader.Next();
    // The open (timed from the caller's side) and the first read: what waits on a slow drive.
    walk.slow_folders.Stop();
    // A folder that delivers nothing has no sub-folders to walk: it needs no identity.
    if (!EnterFolder(walk, level, entry != nullptr ? reader.identity() : std::nullopt)) {
      return false;
    }
    const std::size_t name_at = walk.path.size();
    walk.sorting = 0;
    for (; entry != nullptr; entry = reader.Next()) {
      const bool is_folder = entry->kind == EntryKind::kFolder;
      const bool is_link = entry->kind == EntryKind::kLink;
      if (filter != nullptr && filter->Excludes(entry->name)) continue;
      if (sorted) {
        HoldEntry(walk, entry->name, is_folder, is_link, entry->size, entry->time);
      } else {
        TakeEntry(walk, name_at, sub_folders, entry->name, is_folder, is_link, entry->size,
                  entry->time);
      }
    }
    error = reader.error();
    if (sorted) TakeHeldEntries(walk, name_at, sub_folders);
  }
  // Kept while the folder is the deepest, too: a level given back above it is reached again
  // from here.
  level.folder = std::move(folder);
  LeaveFolder(walk, std::move(level), error);
  return true;
}

// Lists a folder read ahead, as ListOneFolder lists one it reads; `posted` are the sub-folders
// its read posted. A failure met while reading it is raised after its entries' lines, where the
// walk's own read would have met it. @return whether the folder was listed.
bool ListReadFolder(Walk& walk, FolderRead read, std::vector<PendingFolder> posted,
                    WalkOrder place) {
  if (read.open_error != 0) {
    ReportFailure(walk, read.open_error);
    return true;
  }
  const ListChoices& choices = walk.choices;
  const bool sorted = Sorted(choices);
  const EntryFilter* filter = choices.filter;
  Level level;
  level.place = std::move(place);
  if (!EnterFolder(walk, level, read.identity)) return false;
  const bool scan = WalksSubFoldersAt(choices, walk.levels.size());
  // The sub-folders the read posted are those the walk's rules choose; without them (a read
  // that failed part-way) they are noted here.
  std::vector<PendingFolder>* sub_folders = scan && posted.empty() ? &level.sub_folders : nullptr;
  const std::size_t name_at = walk.path.size();
  walk.sorting = 0;
  for (const ReadEntry& entry : read.entries) {
    const std::string_view name = read.Name(entry);
    const bool is_folder = entry.kind == EntryKind::kFolder;
    const bool is_link = entry.kind == EntryKind::kLink;
    if (filter != nullptr && filter->Excludes(name)) continue;
    if (sorted) {
      HoldEntry(walk, name, is_folder, is_link, entry.size, entry.time);
    } else {
      TakeEntry(walk, name_at, sub_folders, name, is_folder, is_link, entry.size, entry.time);
    }
  }
  if (sorted) TakeHeldEntries(walk, name_at, sub_folders);
  if (read.failure) std::rethrow_exception(read.failure);
  if (!posted.empty()) level.sub_folders = std::move(posted);
  level.folder = std::move(read.folder);
  LeaveFolder(walk, std::move(level), read.folder_error);
  return true;
}

// Whether the deepest level, done, should hand its folder's ".." to its parent: a shallower
// level has sub-folders left to walk, and no open folder lies between it and them.
bool NeedsClimb(const Walk& walk) {
  for (std::size_t i = walk.levels.size(); i-- > 0;) {
    if (walk.levels[i].folder) return false;
    if (walk.levels[i].HasSubFoldersLeft()) return true;
  }
  return false;
}

// Ends the deepest level. When its parent was given back and is still needed, it is reached
// again from here, by "..", which finds it wherever it has been renamed or moved to; it must
// be the same folder (a folder entered through a link has another parent).
void LeaveLevel(Walk& walk) {
  Level& done = walk.levels.back();
  if (done.on_chain) walk.chain = walk.chain->up;
  SharedFolder from = std::move(done.folder);
  walk.levels.pop_back();
  if (!from || walk.levels.empty() || walk.levels.back().folder || !NeedsClimb(walk)) return;
  MakeRoom(walk, from->get());
  Level& parent = walk.levels.back();
  const int up = openat(from->get(), "..", kOpenFolderAsStep);
  if (up < 0) return;
  SharedFolder held = Hold(walk, up);
  if (IsFolderOf(parent, up)) parent.folder = std::move(held);
}

void StartReadingAhead(Walk& walk) {
  walk.read_ahead_started = true;
  const ListChoices& choices = walk.choices;
  ReadAhead::Settings settings;
  settings.open_flags = walk.read_flags;
  settings.read = ReadChoices(choices);
  settings.threads = kReadAheadThreads;
  settings.most_open = kMostOpenFolders;
  settings.most_bytes = kMostBytesReadAhead;
  walk.ahead = ReadAhead::Start(settings, walk.plan, walk.open_folders);
  if (!walk.ahead) return;
  // The folders on the chain take their places, and what they have left to walk is asked for.
  std::shared_ptr<const Ancestry> chain = walk.chain;
  std::vector<std::shared_ptr<const Ancestry>> chains(walk.levels.size());
  for (std::size_t i = walk.levels.size(); i-- > 0;) {
    chains[i] = chain;
    if (walk.levels[i].on_chain) chain = chain->up;
  }
  for (std::size_t i = 0; i < walk.levels.size(); ++i) {
    Level& level = walk.levels[i];
    level.place = std::make_shared<const WalkPlace>(
        WalkPlace{i == 0 ? 0 : static_cast<std::uint32_t>(walk.levels[i - 1].next - 1), i,
                  i == 0 ? nullptr : walk.levels[i - 1].place});
    if (level.folder) {
      walk.ahead->Post(level.folder, level.place, chains[i], level.sub_folders, level.next);
    }
  }
}

}  // namespace

std::size_t ListFolder(std::string_view folder, const ListChoices& choices, LineSink& lines,
                       FolderFailureSink* failures) {
  Walk walk(choices, lines, failures);
  // LocateFolder's answer, which the window and the command line pass, is opened as it is, and
  // so is the empty text, the root's normal form. Only another text is resolved here, once:
  // every sub-folder is reached from the top folder by name, so the working folder is asked once
  // per walk, and only when the text is relative.
  if (folder.empty() || IsResolvedPath(folder)) {
    walk.path.assign(folder);
  } else if (std::optional<std::string> resolved = ExpandPath(folder)) {
    walk.path = std::move(*resolved);
  } else {
    // A relative text without a working folder names nothing: it is reported as it was given.
    walk.path.assign(folder);
    ReportFailure(walk, ENOENT);
    return 0;
  }
  if (walk.path == "/") walk.path.clear();

  // The top folder's own path may pass through links, whatever the choices say.
  walk.slow_folders.Start();
  const int top_folder = OpenLongPath(PathOrRoot(walk.path), kOpenFolderToRead);
  if (top_folder < 0) {
    ReportFailure(walk, errno);
    return 1;
  }
  ListOneFolder(walk, Hold(walk, top_folder), nullptr);
  if (choices.read_ahead == ListChoices::ReadAhead::kAlways) StartReadingAhead(walk);
  std::size_t folders_tried = 1;
  while (!walk.levels.empty()) {
    Level& level = walk.levels.back();
    if (!level.HasSubFoldersLeft()) {
      LeaveLevel(walk);
      continue;
    }
    if (!walk.read_ahead_started && choices.read_ahead == ListChoices::ReadAhead::kWhenWaiting &&
        walk.slow_folders.Waiting()) {
      StartReadingAhead(walk);
    }
    // The name is not needed again once its folder has been opened.
    PendingFolder sub_folder = std::move(level.sub_folders[level.next++]);
    walk.path.resize(level.path_length);
    walk.path.push_back('/');
    walk.path.append(sub_folder.name);
    std::optional<FolderRead> read;
    std::vector<PendingFolder> posted;
    WalkOrder place;
    if (walk.ahead && sub_folder.ahead) {
      // Room for the folder's descriptor, in case no thread has come to it yet.
      MakeRoom(walk, -1);
      read = walk.ahead->Take(sub_folder.ahead, posted);
      place = sub_folder.ahead.place();
    }
    SharedFolder opened;
    int error = 0;
    if (!read) {
      walk.slow_folders.Start();
      const int fd = OpenSubFolder(walk, sub_folder.name);
      error = errno;
      if (fd >= 0) opened = Hold(walk, fd);
      if (!place) place = PlaceBelow(walk);
    }
    // The level's folder has served its last sub-folder: give its descriptor back now rather
    // than hold it through that sub-folder's whole tree, once the sub-folder holds its own, from
    // which the walk can climb back to folders above that it gave back.
    Level& parent = walk.levels.back();
    if (!parent.HasSubFoldersLeft() && parent.folder && (opened || (read && read->folder))) {
      parent.folder.reset();
    }
    if (read) {
      if (ListReadFolder(walk, std::move(*read), std::move(posted), std::move(place))) {
        ++folders_tried;
      }
      continue;
    }
    if (!opened) {
      ReportFailure(walk, error);
      ++folders_tried;
      continue;
    }
    if (ListOneFolder(walk, std::move(opened), std::move(place))) ++folders_tried;
  }
  return folders_tried;
}

}  // namespace qlx::listing
