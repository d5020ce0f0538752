// make_tree: builds a seeded, reproducible folder tree for benchmarking listings.
//
//   make_tree ROOT [ENTRIES [SEED]]
//
// ROOT must not exist yet. About ENTRIES files and folders are made (100000 by default), shaped
// like a real home or source folder: most folders hold a few files, some hold hundreds; folders
// nest up to ten levels; names vary in length; sizes (sparse, so the tree costs little disk) and
// modification times vary. A few percent of the entries are hidden (".git" folders with their
// own contents, dot files), and a few are symbolic links: to files anywhere, and to folders of a
// link-free "shared" subtree, so that every tool that follows links walks some folders twice
// but none meets a cycle. The same SEED gives the same tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// splitmix64: tiny, and the same sequence on every standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  /// Uniform in [low, high].
  std::int64_t Between(std::int64_t low, std::int64_t high) {
    return low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(high - low + 1));
  }
  /// True with a probability of `per_mille` in a thousand.
  bool Chance(int per_mille) { return Between(0, 999) < per_mille; }

 private:
  std::uint64_t state_;
};

[[noreturn]] void Die(const char* call, const std::string& path) {
  std::fprintf(stderr, "make_tree: %s %s: %s\n", call, path.c_str(), std::strerror(errno));
  std::exit(1);
}

constexpr const char* kExtensions[] = {".txt",  ".c", ".h",  ".cc",  ".md",   ".jpg", ".png",
                                       ".json", ".o", ".py", ".log", ".html", "",     ".tar.gz"};

std::string Name(Random& random) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
  std::string name;
  const int length =
      static_cast<int>(random.Chance(100) ? random.Between(20, 60) : random.Between(3, 14));
  for (int i = 0; i < length; ++i) name.push_back(kLetters[random.Between(0, sizeof kLetters - 2)]);
  return name;
}

struct Maker {
  Random random;
  long made = 0;
  std::vector<std::string> files;

  void File(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) return;
      Die("open", path);
    }
    // Sizes spread over orders of magnitude: empty, bytes, kilobytes, megabytes, a few huge.
    const int magnitude = static_cast<int>(random.Between(0, 9));
    std::int64_t size = magnitude == 0 ? 0 : random.Between(1, std::int64_t{1} << (magnitude * 3));
    if (random.Chance(1)) size = random.Between(std::int64_t{5} << 30, std::int64_t{9} << 30);
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) Die("ftruncate", path);
    Stamp(fd, path);
    close(fd);
    files.push_back(path);
    ++made;
  }

  bool Folder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) {
      if (errno == EEXIST) return false;
      Die("mkdir", path);
    }
    ++made;
    return true;
  }

  void Link(const std::string& target, const std::string& path) {
    if (symlink(target.c_str(), path.c_str()) != 0) {
      if (errno == EEXIST) return;
      Die("symlink", path);
    }
    ++made;
  }

  void Stamp(int fd, const std::string& path) {
    // 2005 to 2024.
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(random.Between(1104537600, 1735689599));
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (futimens(fd, times) != 0) Die("futimens", path);
  }

  std::string FileName() {
    return Name(random) + kExtensions[random.Between(0, std::size(kExtensions) - 1)];
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: make_tree ROOT [ENTRIES [SEED]]\n");
    return 2;
  }
  const std::string root = argv[1];
  const long entries = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100000;
  Maker maker{Random(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 42), 0, {}};
  if (mkdir(root.c_str(), 0755) != 0) Die("mkdir", root);

  // A link-free subtree that folder links may point into: following a link never leads back.
  const std::string shared = root + "/shared";
  std::vector<std::string> shared_folders;
  maker.Folder(shared);
  for (int i = 0; i < 8; ++i) {
    const std::string folder = shared + "/" + Name(maker.random);
    if (!maker.Folder(folder)) continue;
    shared_folders.push_back(folder);
    const long count = maker.random.Between(10, 60);
    for (long f = 0; f < count; ++f) maker.File(folder + "/" + maker.FileName());
  }

  struct Pending {
    std::string path;
    int depth;
  };
  std::deque<Pending> pending = {{root, 0}};
  while (maker.made < entries) {
    if (pending.empty()) pending.push_back({root, 0});
    Pending here = pending.front();
    pending.pop_front();
    // Most folders hold a handful of files; some hold hundreds, a few thousands.
    long files = maker.random.Between(0, 12);
    if (maker.random.Chance(250)) files = maker.random.Between(12, 120);
    if (maker.random.Chance(20)) files = maker.random.Between(200, 2000);
    for (long f = 0; f < files && maker.made < entries; ++f) {
      std::string name = maker.FileName();
      if (maker.random.Chance(15)) name = "." + name;
      maker.File(here.path + "/" + name);
    }
    if (maker.random.Chance(30) && maker.made < entries) {
      const std::string git = here.path + "/.git";
      if (maker.Folder(git)) {
        for (long f = maker.random.Between(5, 40); f > 0; --f)
          maker.File(git + "/" + Name(maker.random));
      }
    }
    if (maker.random.Chance(30) && !maker.files.empty()) {
      maker.Link(maker.files[maker.random.Between(0, maker.files.size() - 1)],
                 here.path + "/" + Name(maker.random) + ".lnk");
    }
    if (maker.random.Chance(5) && !shared_folders.empty() && here.path != shared) {
      maker.Link(shared_folders[maker.random.Between(0, shared_folders.size() - 1)],
                 here.path + "/" + Name(maker.random) + ".d");
    }
    const int sub_folders = here.depth >= 10 ? 0 : static_cast<int>(maker.random.Between(0, 5));
    for (int s = 0; s < sub_folders && maker.made < entries; ++s) {
      const std::string folder = here.path + "/" + Name(maker.random);
      if (maker.Folder(folder)) pending.push_back({folder, here.depth + 1});
    }
  }
  std::printf("%ld entries under %s\n", maker.made, root.c_str());
  return 0;
}
