#include "listing/listing_line.h"

#include "listing/local_time.h"

namespace qlx::listing {
namespace {

// Digits written by hand: the line is built once per entry, so a formatting call with a locale
// and a temporary buffer per size would dominate a listing of many small files.
void AppendDecimal(std::string& out, std::int64_t value) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    out.push_back('-');
    magnitude = ~magnitude + 1;
  }
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) out.push_back(digits[--count]);
}

}  // namespace

void BuildListingLine(std::string& line, std::string_view name, bool is_folder,
                      std::string_view full_path, std::int64_t size, std::int64_t time,
                      LineFields fields) {
  // clear() keeps the capacity, so a line reused across entries stops allocating once it has
  // grown to the longest line seen.
  line.clear();
  line.append(name);
  if (is_folder) line.push_back('/');
  if (fields.full_path) {
    line.push_back('\t');
    line.append(full_path);
  }
  if (fields.size) {
    line.push_back('\t');
    if (is_folder) {
      line.push_back('-');
    } else {
      AppendDecimal(line, size);
    }
  }
  if (fields.date) {
    line.push_back('\t');
    AppendDateText(line, time);
  }
}

}  // namespace qlx::listing
