// The process's one local offset: fixed at start-up, then only read.
#ifndef QLX_LISTING_LOCAL_OFFSET_H_
#define QLX_LISTING_LOCAL_OFFSET_H_

#include <cstdint>

namespace qlx::listing {

/// Fixes the process's local offset from the system's zone data at the current instant. Called
/// once during start-up, before any window exists.
void InitLocalOffset();

/// Seconds to add to UTC to get local wall-clock time, as fixed at start-up (0 until then).
std::int32_t LocalOffset();

/// Replaces the offset; for start-up and for tests.
void SetLocalOffset(std::int32_t offset);

}  // namespace qlx::listing

#endif  // QLX_LISTING_LOCAL_OFFSET_H_
