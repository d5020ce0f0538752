#include "listing/listing_line.h"

#include <cstring>

#include "listing/local_time.h"

namespace qlx::listing {
namespace {

// Room for the digits of any 64-bit value and its sign.
constexpr std::size_t kDecimalRoom = 20;

// Digits written by hand: the line is built once per entry, so a formatting call with a locale
// and a temporary buffer per size would dominate a listing of many small files.
char* WriteDecimal(char* out, std::int64_t value) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = ~magnitude + 1;
  }
  char digits[kDecimalRoom];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const auto count = static_cast<std::size_t>(digits + sizeof digits - first);
  std::memcpy(out, first, count);
  return out + count;
}

char* WriteBytes(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

}  // namespace

void BuildListingLine(std::string& line, const LineParts& parts) {
  const LineFields fields = parts.fields;
  // The line is written in place into room for its longest form, then cut to what was written.
  // Growing only when that room exceeds the previous line's length, and cutting without
  // releasing, keeps one buffer across all entries once it has grown to the longest line seen.
  const std::size_t room =
      parts.name.size() + 1 + (fields.full_path ? 1 + parts.full_path.size() : 0) +
      (fields.size ? 1 + kDecimalRoom : 0) + (fields.date ? 1 + kDateTextRoom : 0);
  if (line.size() < room) line.resize(room);
  char* const start = line.data();
  char* p = WriteBytes(start, parts.name);
  if (parts.is_folder) *p++ = '/';
  if (fields.full_path) {
    *p++ = '\t';
    p = WriteBytes(p, parts.full_path);
  }
  if (fields.size) {
    *p++ = '\t';
    if (parts.is_folder) {
      *p++ = '-';
    } else {
      p = WriteDecimal(p, parts.size);
    }
  }
  if (fields.date) {
    *p++ = '\t';
    p = WriteDateText(p, parts.time);
  }
  line.resize(static_cast<std::size_t>(p - start));
}

}  // namespace qlx::listing
