#include "listing/zone_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include "listing/errno_keeper.h"
#include "listing/posix_handles.h"
#include "listing/tzif.h"

namespace qlx::listing {
namespace {

// The zone name is taken from at most this many bytes of the timezone file.
constexpr std::size_t kZoneNameLimit = 255;
// Real TZif files are a few kilobytes. The cap keeps a zone name such as /dev/zero from stalling
// start-up; whatever was read is then parsed as far as it goes.
constexpr std::size_t kZoneFileLimit = 1 << 20;

// Reads up to `limit` bytes of the file at `path`; nullopt when it cannot be opened. Opened
// without blocking so that a FIFO in its place cannot hang start-up.
std::optional<std::string> ReadFile(const std::string& path, std::size_t limit) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.open()) return std::nullopt;
  std::string content;
  char buffer[4096];
  while (content.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - content.size());
    const ssize_t n = read(fd.get(), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::string ZoneFolder(const ZoneSources& sources) {
  std::string folder = sources.zone_folder;
  if (folder.empty()) {
    const char* tzdir = std::getenv("TZDIR");
    folder = tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string ZoneFilePath(const ZoneSources& sources) {
  std::string name;
  if (std::optional<std::string> text = ReadFile(sources.timezone_file, kZoneNameLimit)) {
    // Once the timezone file can be read it alone decides, even when the zone it names is
    // missing: the other places are not consulted.
    name = text->substr(0, text->find('\n'));
  } else if (Exists(sources.localtime_file)) {
    name = sources.localtime_file;
  } else if (Exists(sources.fallback_localtime_file)) {
    name = sources.fallback_localtime_file;
  }
  if (name.empty()) name = "localtime";
  if (name.front() != '/') name = ZoneFolder(sources) + name;
  return name;
}

}  // namespace

std::int32_t ReadLocalOffset(const ZoneSources& sources, std::int64_t instant) {
  const ErrnoKeeper errno_keeper;
  if (std::optional<std::string> data = ReadFile(ZoneFilePath(sources), kZoneFileLimit)) {
    return ZoneOffsetAt(*data, instant);
  }
  return 0;
}

}  // namespace qlx::listing
