/*
 * Serializes a TzifZone into TZif bytes held in a string. WriteTzif calls PutBlock once with
 * 4-byte times and, from version 2 on, again with 8-byte times before adding the footer. PutBlock
 * emits its header through TzifHeader, and numbers wider than a byte go through PutBigEndian.
 */
#include "tests/support/tzif_writer.h"

#include <limits>

namespace qlx::testing {
namespace {

// Writes the low `bytes` bytes, highest first: 0x0102 in 4 bytes gives 00 00 01 02. Negative
// numbers arrive in two's complement, so an offset of -3600 becomes FF FF F1 F0.
void PutBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

void PutBlock(std::string& out, const TzifZone& zone, int time_bytes) {
  std::vector<TzifTransition> transitions;
  for (const TzifTransition& t : zone.transitions) {
    if (time_bytes == 8 || (t.time >= std::numeric_limits<std::int32_t>::min() &&
                            t.time <= std::numeric_limits<std::int32_t>::max())) {
      transitions.push_back(t);
    }
  }
  // The header carries the counts, so the strings are joined before it is written. Types "QST" and
  // "QDT" start at 0 and 4, with a total of 8; a start must fit in one byte.
  std::string chars;
  std::vector<std::uint8_t> abbreviation_at;
  for (const TzifType& type : zone.types) {
    abbreviation_at.push_back(static_cast<std::uint8_t>(chars.size()));
    chars += type.abbreviation;
    chars += '\0';
  }
  out += TzifHeader(zone.version, 0, 0, 0, static_cast<std::uint32_t>(transitions.size()),
                    static_cast<std::uint32_t>(zone.types.size()),
                    static_cast<std::uint32_t>(chars.size()));
  for (const TzifTransition& t : transitions) {
    PutBigEndian(out, static_cast<std::uint64_t>(t.time), time_bytes);
  }
  for (const TzifTransition& t : transitions) out += static_cast<char>(t.type);
  for (std::size_t i = 0; i < zone.types.size(); ++i) {
    PutBigEndian(out, static_cast<std::uint32_t>(zone.types[i].utc_offset), 4);
    out += static_cast<char>(zone.types[i].is_dst ? 1 : 0);
    out += static_cast<char>(abbreviation_at[i]);
  }
  out += chars;
}

}  // namespace

std::string TzifHeader(char version, std::uint32_t isut_count, std::uint32_t isstd_count,
                       std::uint32_t leap_count, std::uint32_t time_count, std::uint32_t type_count,
                       std::uint32_t char_count) {
  std::string out = "TZif";
  out += version;
  // Magic (4), version (1), these reserved bytes (15) and six 4-byte counts make 44.
  out.append(15, '\0');
  for (std::uint32_t count :
       {isut_count, isstd_count, leap_count, time_count, type_count, char_count}) {
    PutBigEndian(out, count, 4);
  }
  return out;
}

std::string WriteTzif(const TzifZone& zone) {
  std::string out;
  PutBlock(out, zone, 4);
  if (zone.version == '\0') return out;
  PutBlock(out, zone, 8);
  out += '\n';
  out += zone.footer;
  out += '\n';
  return out;
}

}  // namespace qlx::testing
