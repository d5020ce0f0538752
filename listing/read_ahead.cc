#include "listing/read_ahead.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace qlx::listing {

HeldFolder::HeldFolder(UniqueFd folder, std::atomic<std::size_t>& open_count) noexcept
    : folder_(std::move(folder)), open_count_(open_count) {
  open_count_.fetch_add(1);
}

HeldFolder::~HeldFolder() {
  folder_.Reset();
  open_count_.fetch_sub(1);
}

bool ComesBefore(const WalkPlace& a, const WalkPlace& b) {
  const WalkPlace* x = &a;
  const WalkPlace* y = &b;
  while (x->depth > y->depth) x = x->up.get();
  while (y->depth > x->depth) y = y->up.get();
  // One lies inside the other's tree: the folder comes before what lies below it.
  if (x == y) return a.depth < b.depth;
  while (x->up != y->up) {
    x = x->up.get();
    y = y->up.get();
  }
  return x->index < y->index;
}

struct FolderJob {
  enum class Stage { kQueued, kReading, kDone, kLeft };
  Stage stage = Stage::kQueued;
  WalkOrder place;
  std::string name;
  /// The folder to open `name` in; let go once the open is behind.
  SharedFolder parent;
  std::shared_ptr<const Ancestry> ancestors;
  bool opened = false;
  FolderRead read;
  /// The folder read, for as long as the reads of its sub-folders hold it open.
  std::weak_ptr<HeldFolder> folder;
  std::vector<PendingFolder> sub_folders;
  /// Bytes of `read` counted in the pool's bytes held.
  std::size_t bytes = 0;
};

const WalkOrder& FolderTicket::place() const { return job_->place; }

namespace {

using JobPointer = std::shared_ptr<FolderJob>;

// The heap keeps the job that comes first in the walk on top.
struct LaterInWalk {
  bool operator()(const JobPointer& a, const JobPointer& b) const {
    return ComesBefore(*b->place, *a->place);
  }
};

// Entries between two looks at the pool's bytes: often enough that the bound holds within a few
// kilobytes, seldom enough that the shared counter is no cost.
constexpr std::size_t kEntriesPerCount = 64;

}  // namespace

struct ReadAhead::State {
  std::mutex mutex;
  /// Threads wait here for a job, or for room to open one.
  std::condition_variable work;
  /// The walk waits here for a job to end, or to be opened.
  std::condition_variable changed;
  std::vector<JobPointer> queue;
  bool stopping = false;
  /// A thread was refused a descriptor by the system: the walk opens every folder from then on.
  bool starved = false;
  std::atomic<std::size_t> bytes_held{0};
  std::vector<std::thread> threads;
};

ReadAhead::ReadAhead(const Settings& settings, const ReadAheadPlan& plan,
                     std::atomic<std::size_t>& open_count)
    : settings_(settings), plan_(plan), open_count_(open_count), state_(new State) {}

std::unique_ptr<ReadAhead> ReadAhead::Start(const Settings& settings, const ReadAheadPlan& plan,
                                            std::atomic<std::size_t>& open_count) {
  std::unique_ptr<ReadAhead> pool(new ReadAhead(settings, plan, open_count));
  for (std::size_t i = 0; i < settings.threads; ++i) {
    // Each thread reserves its stack: where the address space or the process count is short,
    // the walk goes on with those it got, or reads everything itself.
    try {
      pool->state_->threads.emplace_back([raw = pool.get()] { raw->Work(); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  if (pool->state_->threads.empty()) return nullptr;
  return pool;
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->work.notify_all();
  for (std::thread& thread : state_->threads) thread.join();
}

void ReadAhead::Post(const SharedFolder& parent, const WalkOrder& place,
                     std::shared_ptr<const Ancestry> ancestors,
                     std::vector<PendingFolder>& sub_folders, std::size_t first) {
  if (first >= sub_folders.size()) return;
  std::vector<JobPointer> jobs;
  jobs.reserve(sub_folders.size() - first);
  for (std::size_t i = first; i < sub_folders.size(); ++i) {
    auto job = std::make_shared<FolderJob>();
    job->place = std::make_shared<const WalkPlace>(
        WalkPlace{static_cast<std::uint32_t>(i), place->depth + 1, place});
    job->name = sub_folders[i].name;
    job->parent = parent;
    job->ancestors = ancestors;
    jobs.push_back(std::move(job));
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->queue.reserve(state_->queue.size() + jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      state_->queue.push_back(jobs[i]);
      std::push_heap(state_->queue.begin(), state_->queue.end(), LaterInWalk());
      sub_folders[first + i].ahead = FolderTicket(std::move(jobs[i]));
    }
  }
  state_->work.notify_all();
}

std::optional<FolderRead> ReadAhead::Take(const FolderTicket& ticket,
                                          std::vector<PendingFolder>& sub_folders) {
  FolderJob& job = *ticket.job_;
  std::unique_lock lock(state_->mutex);
  if (job.stage == FolderJob::Stage::kQueued) {
    // No thread has come to it: read here, from the parent it still holds. Left in the queue,
    // where a thread skips it.
    job.stage = FolderJob::Stage::kReading;
    lock.unlock();
    open_count_.fetch_add(1);
    Read(job, false);
    lock.lock();
  }
  state_->changed.wait(lock, [&job] { return job.stage != FolderJob::Stage::kReading; });
  if (job.stage != FolderJob::Stage::kDone) return std::nullopt;
  job.stage = FolderJob::Stage::kLeft;
  state_->bytes_held.fetch_sub(job.bytes);
  sub_folders = std::move(job.sub_folders);
  job.read.folder = job.folder.lock();
  return std::move(job.read);
}

void ReadAhead::Withdraw(std::vector<PendingFolder>& sub_folders, std::size_t first) {
  std::unique_lock lock(state_->mutex);
  for (std::size_t i = first; i < sub_folders.size(); ++i) {
    if (!sub_folders[i].ahead) continue;
    FolderJob& job = *sub_folders[i].ahead.job_;
    if (job.stage == FolderJob::Stage::kQueued) {
      job.stage = FolderJob::Stage::kLeft;
      job.parent.reset();
      sub_folders[i].ahead = FolderTicket();
    } else if (job.stage == FolderJob::Stage::kReading) {
      state_->changed.wait(lock, [&job] { return job.opened; });
    }
  }
}

void ReadAhead::Work() noexcept {
  State& state = *state_;
  // Two descriptors of the bound stay the walk's: a folder it opens itself while every thread
  // holds one, and a folder's ".." while it climbs back to a folder it gave back.
  const std::size_t most_here = settings_.most_open > 2 ? settings_.most_open - 2 : 0;
  std::unique_lock lock(state.mutex);
  for (;;) {
    if (state.stopping) return;
    while (!state.queue.empty() && state.queue.front()->stage != FolderJob::Stage::kQueued) {
      std::pop_heap(state.queue.begin(), state.queue.end(), LaterInWalk());
      state.queue.pop_back();
    }
    if (state.queue.empty() || state.starved) {
      state.work.wait(lock);
      continue;
    }
    // Room is made by folders closing and reads taken on the walk's thread, which say nothing:
    // look again shortly.
    std::size_t open = open_count_.load();
    if (open >= most_here || state.bytes_held.load() >= settings_.most_bytes ||
        !open_count_.compare_exchange_strong(open, open + 1)) {
      state.work.wait_for(lock, std::chrono::milliseconds(1));
      continue;
    }
    std::pop_heap(state.queue.begin(), state.queue.end(), LaterInWalk());
    JobPointer job = std::move(state.queue.back());
    state.queue.pop_back();
    job->stage = FolderJob::Stage::kReading;
    lock.unlock();
    Read(*job, true);
    lock.lock();
    state.changed.notify_all();
  }
}

void ReadAhead::Read(FolderJob& job, bool ahead) noexcept {
  State& state = *state_;
  FolderRead& read = job.read;
  bool given_up = false;
  // The descriptor this read reserved, until its folder is counted by holding it.
  bool reserved = true;
  auto unreserve = [this, &reserved] {
    if (reserved) open_count_.fetch_sub(1);
    reserved = false;
  };
  try {
    UniqueFd opened(openat(job.parent->get(), job.name.c_str(), settings_.open_flags));
    const int open_error = errno;
    SharedFolder folder;
    if (opened.open()) {
      folder = std::make_shared<HeldFolder>(std::move(opened), open_count_);
    }
    unreserve();
    {
      std::lock_guard lock(state.mutex);
      job.parent.reset();
      job.opened = true;
      if (!folder && (open_error == EMFILE || open_error == ENFILE)) {
        state.starved = true;
        given_up = true;
      }
    }
    state.changed.notify_all();
    if (!folder) {
      read.open_error = open_error;
    } else {
      FolderReader reader(folder->get(), settings_.read);
      const FolderReader::Entry* entry = reader.Next();
      // A folder that delivers nothing has no identity, as in the walk's own read.
      if (entry != nullptr) read.identity = reader.identity();
      // What the read holds is counted with what the other reads hold as it grows, so that
      // together they stay within the bound however many run at once.
      auto count = [&] {
        const std::size_t bytes = read.names.size() + read.entries.size() * sizeof(ReadEntry);
        const std::size_t held = state.bytes_held.fetch_add(bytes - job.bytes) + bytes - job.bytes;
        job.bytes = bytes;
        if (ahead && held > settings_.most_bytes) given_up = true;
      };
      for (; entry != nullptr && !given_up; entry = reader.Next()) {
        read.entries.push_back(ReadEntry{static_cast<std::uint32_t>(read.names.size()),
                                         static_cast<std::uint32_t>(entry->name.size()),
                                         entry->kind, entry->size, entry->time});
        read.names.append(entry->name);
        if (read.entries.size() % kEntriesPerCount == 0) count();
      }
      if (!given_up) count();
      read.folder_error = reader.error();
      if (!given_up) {
        plan_.SubFolders(read, job.place->depth, job.ancestors.get(), job.sub_folders);
        if (!job.sub_folders.empty()) {
          job.folder = folder;
          Post(folder, job.place,
               std::make_shared<const Ancestry>(Ancestry{*read.identity, job.ancestors}),
               job.sub_folders);
        }
      }
    }
  } catch (...) {
    unreserve();
    read.failure = std::current_exception();
  }
  std::lock_guard lock(state.mutex);
  job.parent.reset();
  job.opened = true;
  if (given_up) {
    state.bytes_held.fetch_sub(job.bytes);
    job.bytes = 0;
    read = FolderRead();
    job.sub_folders.clear();
    job.stage = FolderJob::Stage::kLeft;
  } else {
    job.stage = FolderJob::Stage::kDone;
  }
}

}  // namespace qlx::listing
