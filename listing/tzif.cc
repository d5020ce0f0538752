// GLib's GTimeZone (2.74) reads the same files, but it is no stand-in for this reader: it crashes
// on a file cut short just after its header, and after the last transition it gets zones with
// negative daylight saving wrong (Europe/Dublin: +02:00 in winter where the footer says +00:00),
// which on systems that install the smaller "slim" zone files is already today's offset.
#include "listing/tzif.h"

#include <cstddef>
#include <optional>

#include "listing/zone_rule.h"

namespace qlx::listing {
namespace {

constexpr std::size_t kHeaderSize = 44;

// Every count comes from the file and is checked against the bytes actually
// present before anything it describes is read.

std::uint32_t ReadU32(std::string_view data, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::int64_t ReadI64(std::string_view data, std::size_t at) {
  const std::uint64_t high = ReadU32(data, at);
  return static_cast<std::int64_t>((high << 32) | ReadU32(data, at + 4));
}

struct TzifBlock {
  std::string_view data;  // The whole file.
  std::size_t time_size = 4;
  std::size_t times_at = 0;
  std::size_t indices_at = 0;
  std::size_t types_at = 0;
  std::uint32_t time_count = 0;
  std::uint32_t type_count = 0;
  std::size_t end = 0;  // First byte after the block.

  std::int64_t TimeAt(std::uint32_t i) const {
    const std::size_t at = times_at + i * time_size;
    return time_size == 8 ? ReadI64(data, at) : static_cast<std::int32_t>(ReadU32(data, at));
  }
  std::uint8_t IndexAt(std::uint32_t i) const {
    return static_cast<std::uint8_t>(data[indices_at + i]);
  }
  std::int32_t OffsetOf(std::uint32_t type) const {
    return static_cast<std::int32_t>(ReadU32(data, types_at + type * 6));
  }
  bool IsDst(std::uint32_t type) const { return data[types_at + type * 6 + 4] != 0; }
};

// The block whose header starts at `at`, when header and block lie wholly inside `data` and the
// block has at least one local time type.
std::optional<TzifBlock> ReadBlock(std::string_view data, std::size_t at, std::size_t time_size) {
  if (at > data.size() || data.size() - at < kHeaderSize || data.substr(at, 4) != "TZif") {
    return std::nullopt;
  }
  const std::uint64_t isut_count = ReadU32(data, at + 20);
  const std::uint64_t isstd_count = ReadU32(data, at + 24);
  const std::uint64_t leap_count = ReadU32(data, at + 28);
  const std::uint64_t time_count = ReadU32(data, at + 32);
  const std::uint64_t type_count = ReadU32(data, at + 36);
  const std::uint64_t char_count = ReadU32(data, at + 40);
  if (type_count == 0) return std::nullopt;
  // At most 2^32 * 20 per term: the sum cannot overflow 64 bits.
  const std::uint64_t size = time_count * (time_size + 1) + type_count * 6 + char_count +
                             leap_count * (time_size + 4) + isstd_count + isut_count;
  if (size > data.size() - at - kHeaderSize) return std::nullopt;
  TzifBlock block;
  block.data = data;
  block.time_size = time_size;
  block.times_at = at + kHeaderSize;
  block.indices_at = block.times_at + time_count * time_size;
  block.types_at = block.indices_at + time_count;
  block.time_count = static_cast<std::uint32_t>(time_count);
  block.type_count = static_cast<std::uint32_t>(type_count);
  block.end = at + kHeaderSize + size;
  return block;
}

// The text between the newlines that enclose the footer, when there is one.
std::optional<std::string_view> Footer(std::string_view data, std::size_t at) {
  if (at >= data.size() || data[at] != '\n') return std::nullopt;
  const std::string_view rest = data.substr(at + 1);
  const std::size_t newline = rest.find('\n');
  if (newline == std::string_view::npos) return std::nullopt;
  return rest.substr(0, newline);
}

std::uint32_t FirstStandardType(const TzifBlock& block) {
  for (std::uint32_t type = 0; type < block.type_count; ++type) {
    if (!block.IsDst(type)) return type;
  }
  return 0;
}

}  // namespace

std::int32_t ZoneOffsetAt(std::string_view data, std::int64_t instant) {
  std::optional<TzifBlock> block = ReadBlock(data, 0, 4);
  if (!block) return 0;
  bool has_footer_block = false;
  // Version 2 and later repeat the data with 64-bit times after the first block; a damaged
  // second part leaves the first block, which still answers for 32-bit instants.
  if (data[4] != '\0') {
    if (std::optional<TzifBlock> wide = ReadBlock(data, block->end, 8)) {
      block = wide;
      has_footer_block = true;
    }
  }
  const std::uint32_t count = block->time_count;
  if (count == 0 || instant < block->TimeAt(0)) {
    return block->OffsetOf(FirstStandardType(*block));
  }
  // The latest transition at or before the instant, by binary search; times are ascending in
  // sound data, and damaged data gives some transition of the file, never an out-of-range read.
  std::uint32_t low = 0;
  std::uint32_t high = count;  // TimeAt(low) <= instant < TimeAt(high), with TimeAt(count) = +inf.
  while (high - low > 1) {
    const std::uint32_t mid = low + (high - low) / 2;
    if (block->TimeAt(mid) <= instant) {
      low = mid;
    } else {
      high = mid;
    }
  }
  if (low == count - 1 && instant > block->TimeAt(low) && has_footer_block) {
    // Files written without the redundant far-future transitions rely on the footer's rule;
    // using it gives such files the same answer as fully expanded ones.
    if (std::optional<std::string_view> footer = Footer(data, block->end)) {
      if (std::optional<ZoneRule> rule = ParseZoneRule(*footer)) {
        return ZoneRuleOffsetAt(*rule, instant);
      }
    }
  }
  const std::uint32_t type = block->IndexAt(low);
  return block->OffsetOf(type < block->type_count ? type : FirstStandardType(*block));
}

}  // namespace qlx::listing
