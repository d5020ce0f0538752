/*
 * Sets up a private zone folder and points the environment at it. ZoneNameInZoneFolder finds the
 * name to use, ControlledZone writes the serialized zone there, and ScopedControlledZone adds two
 * ScopedEnv objects for TZDIR and TZ. The zone builders supply the data to write.
 */
#include "tests/support/zone_control.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace qlx::testing {
namespace {

bool Exists(const char* path) {
  struct stat status;
  return stat(path, &status) == 0;
}

}  // namespace

std::string ZoneNameInZoneFolder() {
  std::ifstream timezone("/etc/timezone", std::ios::binary);
  std::string name;
  if (timezone) {
    char text[255];
    timezone.read(text, sizeof text);
    name.assign(text, static_cast<std::size_t>(timezone.gcount()));
    // Without a newline, find() returns npos and the whole text is kept. An empty first line falls
    // back to "localtime" below.
    name = name.substr(0, name.find('\n'));
  } else if (Exists("/etc/localtime") || Exists("/usr/lib/zoneinfo/localtime")) {
    throw std::runtime_error(
        "the local zone is /etc/localtime (no /etc/timezone names it): a test cannot replace it "
        "without root");
  }
  if (name.empty()) name = "localtime";
  if (name.front() == '/') {
    throw std::runtime_error("/etc/timezone names the zone file " + name +
                             ", outside the zone folder: a test cannot replace it");
  }
  // ControlledZone appends the name to its own folder, where "../x" would land beside it. A name
  // like "a..b" passes.
  if (name == ".." || name.starts_with("../") || name.find("/../") != std::string::npos) {
    throw std::runtime_error("/etc/timezone names " + name + ", which leaves the zone folder");
  }
  return name;
}

TzifZone FixedOffsetZone(std::int32_t offset) {
  TzifZone zone;
  zone.types = {{offset, false, "QLX"}};
  // POSIX TZ offsets count westward, so the sign flips: 19800 (5:30 east) gives "<QLX>-5:30:0" and
  // -3600 gives "<QLX>1:0:0".
  const std::int32_t west = -offset;
  const std::int32_t magnitude = west < 0 ? -west : west;
  zone.footer = "<QLX>" + std::string(west < 0 ? "-" : "") + std::to_string(magnitude / 3600) +
                ":" + std::to_string(magnitude % 3600 / 60) + ":" + std::to_string(magnitude % 60);
  return zone;
}

TzifZone DaylightSavingZone(std::int32_t standard, std::int32_t daylight,
                            const std::vector<std::int64_t>& transitions) {
  TzifZone zone;
  // Version 1: a file without a footer rule, so that after the last transition its offset holds.
  zone.version = '\0';
  zone.types = {{standard, false, "QST"}, {daylight, true, "QDT"}};
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    // Even positions switch to type 1 (daylight), odd ones back to type 0, so three transitions
    // get 1, 0, 1. WriteTzif drops times outside 32 bits for this version.
    zone.transitions.push_back({transitions[i], static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 0)});
  }
  return zone;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied because setenv() may invalidate getenv()'s pointer. An empty
  // `previous_` means the variable was unset, which differs from set to "".
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
  // TZ takes effect in the C library only after tzset().
  tzset();
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
  tzset();
}

ControlledZone::ControlledZone(const TzifZone& zone) {
  const std::string name = ZoneNameInZoneFolder();
  // Creates the parent folders from the outside in: "A/B/C" makes "A", then "A/B". The Exists test
  // avoids mkdir() failing on a doubled slash.
  for (std::size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    if (slash > 0 && !Exists((folder_ / name.substr(0, slash)).c_str())) {
      MakeFolder(folder_ / name.substr(0, slash));
    }
  }
  MakeFile(folder_ / name, WriteTzif(zone));
}

std::vector<std::string> ControlledZone::Environment() const {
  return {"TZDIR=" + folder(), std::string("TZ=") + kMisleadingTz};
}

// The member order matters: the folder exists before TZDIR names it, and on destruction both
// variables are restored before the folder is removed.
ScopedControlledZone::ScopedControlledZone(const TzifZone& zone)
    : zone_(zone), tzdir_("TZDIR", zone_.folder()), tz_("TZ", kMisleadingTz) {}

}  // namespace qlx::testing
