// The offset is read once: every listed time is shifted by this one offset, never by the one in
// effect at its own date.
#include "listing/local_offset.h"

#include <ctime>

#include "listing/zone_lookup.h"

namespace qlx::listing {
namespace {

std::int32_t g_local_offset = 0;

}  // namespace

void InitLocalOffset() { SetLocalOffset(ReadLocalOffset(ZoneSources{}, std::time(nullptr))); }

std::int32_t LocalOffset() { return g_local_offset; }

void SetLocalOffset(std::int32_t offset) { g_local_offset = offset; }

}  // namespace qlx::listing
