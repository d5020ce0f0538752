// Zones that a test controls, also as a normal user: a private zone folder named by TZDIR that
// holds a crafted zone file under the name by which the system's zone lookup finds the local
// zone. The program reads its zone once at start-up, so a test starts it (or the start-up
// sequence) with this folder in place.
#ifndef QLX_TESTS_SUPPORT_ZONE_CONTROL_H_
#define QLX_TESTS_SUPPORT_ZONE_CONTROL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"
#include "tests/support/tzif_writer.h"

namespace qlx::testing {

/// The name, relative to the zone folder, under which the local zone is read on this system:
/// the first line of /etc/timezone, or "localtime" when none of /etc/timezone, /etc/localtime
/// and /usr/lib/zoneinfo/localtime is there. Throws std::runtime_error when the system names its
/// zone by a path outside the zone folder (/etc/localtime, or an absolute name in
/// /etc/timezone): then only root could change the zone, and a test that needs it must fail.
std::string ZoneNameInZoneFolder();

/// A zone of one fixed offset (seconds east of UTC), without transitions.
TzifZone FixedOffsetZone(std::int32_t offset);

/// A zone whose standard offset is `standard` and whose daylight-saving offset is `daylight`,
/// with the transitions at `transitions` (seconds since 1970 UTC), alternating into daylight
/// saving and back, starting with daylight saving. It has no rule for later years: after its
/// last transition that transition's offset holds for ever.
TzifZone DaylightSavingZone(std::int32_t standard, std::int32_t daylight,
                            const std::vector<std::int64_t>& transitions);

/// Sets or unsets an environment variable of this process while it lives; restores it after.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

/// A private zone folder holding `zone` under ZoneNameInZoneFolder(); removed with the object.
/// Throws like ZoneNameInZoneFolder.
class ControlledZone {
 public:
  explicit ControlledZone(const TzifZone& zone);

  const std::string& folder() const { return folder_.path(); }
  /// NAME=VALUE settings that make a program started with them read this zone: TZDIR, and a TZ
  /// naming another zone, so that a program consulting TZ shows other dates.
  std::vector<std::string> Environment() const;

 private:
  TempDir folder_;
};

/// A ControlledZone that this process's own TZDIR (and TZ) point at while it lives, for the
/// start-up sequence run in-process.
class ScopedControlledZone {
 public:
  explicit ScopedControlledZone(const TzifZone& zone);

 private:
  ControlledZone zone_;
  ScopedEnv tzdir_;
  ScopedEnv tz_;
};

/// The TZ value of ControlledZone::Environment: a zone seven hours west of UTC, which no
/// controlled zone of the tests uses.
inline constexpr char kMisleadingTz[] = "QLX+7";

}  // namespace qlx::testing

#endif  // QLX_TESTS_SUPPORT_ZONE_CONTROL_H_
