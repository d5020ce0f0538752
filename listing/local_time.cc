// Every listed time is shifted by the one offset fixed at start-up and split into a proleptic
// Gregorian date by integer arithmetic alone.
#include "listing/local_time.h"

#include <cstring>

#include "listing/civil_calendar.h"
#include "listing/local_offset.h"

namespace qlx::listing {
namespace {

char* WriteTwoDigits(char* p, int value) {
  p[0] = static_cast<char>('0' + value / 10);
  p[1] = static_cast<char>('0' + value % 10);
  return p + 2;
}

// Outside years 0 to 9999 the date keeps its full year: at least four digits and a leading "-"
// before the year 0 (so year -1 reads "-0001"); the text is then longer than 16 characters.
std::size_t FormatDayPrefix(const CivilDate& date, char* out) {
  char* p = out;
  std::uint64_t year = static_cast<std::uint64_t>(date.year);
  if (date.year < 0) {
    *p++ = '-';
    year = 0 - year;
  }
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + year % 10);
    year /= 10;
  } while (year != 0);
  for (int pad = count; pad < 4; ++pad) *p++ = '0';
  while (count > 0) *p++ = digits[--count];
  *p++ = '-';
  p = WriteTwoDigits(p, date.month);
  *p++ = '-';
  p = WriteTwoDigits(p, date.day);
  *p++ = ' ';
  return static_cast<std::size_t>(p - out);
}

}  // namespace

TDateTime EntryTimeToDateTime(std::int64_t time) {
  const auto [days, second] = SplitSeconds(time, LocalOffset());
  const std::int32_t hour = second / 3600;
  const std::int32_t minute = second % 3600 / 60;
  const std::int32_t sec = second % 60;
  return (25569.0 + static_cast<double>(days)) +
         static_cast<double>(hour * 3600000 + minute * 60000 + sec * 1000) / 86400000.0;
}

char* WriteDateText(char* out, std::int64_t time) {
  // Entries of one folder often share a day, so the "YYYY-MM-DD " part is formatted once per
  // local day. The key is the local day number itself, so a changed offset cannot serve a stale
  // prefix.
  thread_local std::int64_t cached_day = 0;
  thread_local char cached_prefix[kDateTextRoom];
  thread_local std::size_t cached_length = 0;

  const auto [days, second] = SplitSeconds(time, LocalOffset());
  if (cached_length == 0 || days != cached_day) {
    cached_length = FormatDayPrefix(CivilFromDays(days), cached_prefix);
    cached_day = days;
  }
  // A fixed-size copy of the usual 11 bytes is a few moves; the rest of the 16 is overwritten
  // below or lies past the text, inside the caller's room.
  if (cached_length <= 16) {
    std::memcpy(out, cached_prefix, 16);
  } else {
    std::memcpy(out, cached_prefix, cached_length);
  }
  char* p = out + cached_length;
  p = WriteTwoDigits(p, second / 3600);
  *p++ = ':';
  return WriteTwoDigits(p, second % 3600 / 60);
}

void AppendDateText(std::string& out, std::int64_t time) {
  char text[kDateTextRoom];
  out.append(text, static_cast<std::size_t>(WriteDateText(text, time) - text));
}

}  // namespace qlx::listing
