#include "listing/local_time.h"
// Placeholder until the zone reader lands.
namespace qlx::listing {
namespace { std::int32_t g_offset = 0; }
std::int32_t ReadLocalOffset(const ZoneSources&, std::int64_t) { return 0; }
std::int32_t ZoneOffsetAt(std::string_view, std::int64_t) { return 0; }
void InitLocalOffset() {}
std::int32_t LocalOffset() { return g_offset; }
void SetLocalOffset(std::int32_t offset) { g_offset = offset; }
LocalDateTime DecodeEntryTime(std::int64_t, std::int32_t) { return {}; }
TDateTime EntryTimeToDateTime(std::int64_t) { return 25569.0; }
void AppendDateText(std::string& out, std::int64_t) { out += "1970-01-01 00:00"; }
}  // namespace qlx::listing
