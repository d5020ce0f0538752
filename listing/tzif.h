// The offset in effect at one instant, read from the bytes of a TZif time-zone file (the published
// tzfile format, versions 1 to 4).
#ifndef QLX_LISTING_TZIF_H_
#define QLX_LISTING_TZIF_H_

#include <cstdint>
#include <string_view>

namespace qlx::listing {

/// The offset in effect at `instant` in the TZif bytes `data`: that of the latest transition at or
/// before it; before the first transition, or without any, that of the first type that is not
/// daylight time (the first type when all are). After the last transition a version 2+ footer
/// rule, when it can be read, decides. 0 for data that is too short or whose counts overrun it;
/// other damage gives a best-effort answer, never a read outside `data`.
std::int32_t ZoneOffsetAt(std::string_view data, std::int64_t instant);

}  // namespace qlx::listing

#endif  // QLX_LISTING_TZIF_H_
