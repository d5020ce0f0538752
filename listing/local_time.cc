// The local offset is read once from the system's TZif data; every listed time is then shifted by
// that one offset and split into a proleptic Gregorian date by integer arithmetic alone.
#include "listing/local_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

namespace qlx::listing {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::size_t kHeaderSize = 44;
// The zone name is taken from at most this many bytes of the timezone file.
constexpr std::size_t kZoneNameLimit = 255;
// Real TZif files are a few kilobytes. The cap keeps a zone name such as /dev/zero from stalling
// start-up; whatever was read is then parsed as far as it goes.
constexpr std::size_t kZoneFileLimit = 1 << 20;

std::int32_t g_local_offset = 0;

// ---------------------------------------------------------------------------------------------
// Calendar arithmetic on day counts since 1970-01-01, valid for every int64 day count that a
// time in seconds can produce (|days| < 2^47).

constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

constexpr std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// Howard Hinnant's civil_from_days: 400-year eras of 146097 days, starting on 0000-03-01 so
// that the leap day ends each era-year.
CivilDate CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Howard Hinnant's days_from_civil, the inverse of CivilFromDays.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(year, 400);
  const std::int64_t yoe = year - era * 400;
  const std::int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeapYear(std::int64_t year) {
  return FloorMod(year, 4) == 0 && (FloorMod(year, 100) != 0 || FloorMod(year, 400) == 0);
}

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// 0 is Sunday; 1970-01-01 was a Thursday.
int WeekDay(std::int64_t days) { return static_cast<int>(FloorMod(days + 4, 7)); }

// Local wall-clock seconds split into whole days and the second of that day. Near the ends of the
// 64-bit range the sum is taken in 128 bits, so that INT64_MAX plus a positive offset still lands
// on a date.
void SplitLocal(std::int64_t time, std::int32_t offset, std::int64_t& days, std::int32_t& second) {
  // Every time a file system gives lies far inside this range, where 64 bits hold the sum and
  // the division need not go through the slow 128-bit routine.
  constexpr std::int64_t kPlainRange = std::int64_t{1} << 62;
  if (time > -kPlainRange && time < kPlainRange) {
    const std::int64_t local = time + offset;
    std::int64_t q = local / kSecondsPerDay;
    std::int64_t r = local % kSecondsPerDay;
    if (r < 0) {
      q -= 1;
      r += kSecondsPerDay;
    }
    days = q;
    second = static_cast<std::int32_t>(r);
    return;
  }
  const __int128 local = static_cast<__int128>(time) + offset;
  __int128 q = local / kSecondsPerDay;
  __int128 r = local % kSecondsPerDay;
  if (r < 0) {
    q -= 1;
    r += kSecondsPerDay;
  }
  days = static_cast<std::int64_t>(q);
  second = static_cast<std::int32_t>(r);
}

// ---------------------------------------------------------------------------------------------
// POSIX TZ rules, as found in the footer of TZif files of version 2 and later, with the
// version 3 extensions: transition times may be negative and reach 167 hours.

struct RuleDate {
  enum class Kind { kJulian, kZeroBased, kMonthWeekDay } kind = Kind::kMonthWeekDay;
  int day = 0;  // Jn: 1 to 365; n: 0 to 365; Mm.w.d: d, 0 (Sunday) to 6.
  int month = 0;
  int week = 0;
  std::int32_t time = 2 * 3600;  // Local seconds after midnight of that day.
};

struct ZoneRule {
  std::int32_t std_offset = 0;  // Seconds east of UTC, as in TZif, not POSIX's west.
  bool has_dst = false;
  std::int32_t dst_offset = 0;
  RuleDate start;
  RuleDate end;
};

class RuleParser {
 public:
  explicit RuleParser(std::string_view text) : text_(text) {}

  std::optional<ZoneRule> Parse() {
    ZoneRule rule;
    std::int32_t west = 0;
    if (!Name() || !Offset(24, west)) return std::nullopt;
    rule.std_offset = -west;
    if (AtEnd()) return rule;
    if (!Name()) return std::nullopt;
    rule.has_dst = true;
    rule.dst_offset = rule.std_offset + 3600;
    if (!AtEnd() && Peek() != ',') {
      if (!Offset(24, west)) return std::nullopt;
      rule.dst_offset = -west;
    }
    // POSIX leaves the dates of a rule-less DST zone to the implementation; TZif writers always
    // give them, so a footer without them is treated as one that cannot be read.
    if (!Accept(',') || !Date(rule.start) || !Accept(',') || !Date(rule.end)) return std::nullopt;
    if (!AtEnd()) return std::nullopt;
    return rule;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Accept(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  static bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  // An unquoted name of three or more letters, or a quoted one such as "<+0545>".
  bool Name() {
    std::size_t length = 0;
    if (Accept('<')) {
      while (!AtEnd() && (IsAlpha(Peek()) || IsDigit(Peek()) || Peek() == '+' || Peek() == '-')) {
        ++pos_;
        ++length;
      }
      return Accept('>') && length >= 3;
    }
    while (!AtEnd() && IsAlpha(Peek())) {
      ++pos_;
      ++length;
    }
    return length >= 3;
  }

  bool Number(int min, int max, int& value) {
    if (!IsDigit(Peek())) return false;
    value = 0;
    while (IsDigit(Peek())) {
      value = value * 10 + (Peek() - '0');
      if (value > max) return false;
      ++pos_;
    }
    return value >= min;
  }

  // [+|-]hh[:mm[:ss]], hours up to `max_hours`; the result in seconds, signed as written.
  bool Offset(int max_hours, std::int32_t& seconds) {
    int sign = 1;
    if (Accept('-')) {
      sign = -1;
    } else {
      Accept('+');
    }
    int hours = 0;
    int minutes = 0;
    int secs = 0;
    if (!Number(0, max_hours, hours)) return false;
    if (Accept(':')) {
      if (!Number(0, 59, minutes)) return false;
      if (Accept(':') && !Number(0, 59, secs)) return false;
    }
    seconds = sign * (hours * 3600 + minutes * 60 + secs);
    return true;
  }

  bool Date(RuleDate& date) {
    if (Accept('J')) {
      date.kind = RuleDate::Kind::kJulian;
      if (!Number(1, 365, date.day)) return false;
    } else if (Accept('M')) {
      date.kind = RuleDate::Kind::kMonthWeekDay;
      if (!Number(1, 12, date.month) || !Accept('.') || !Number(1, 5, date.week) || !Accept('.') ||
          !Number(0, 6, date.day)) {
        return false;
      }
    } else {
      date.kind = RuleDate::Kind::kZeroBased;
      if (!Number(0, 365, date.day)) return false;
    }
    if (Accept('/')) return Offset(167, date.time);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Days since 1970 of the day that `date` names in `year`.
std::int64_t RuleDay(const RuleDate& date, std::int64_t year) {
  switch (date.kind) {
    case RuleDate::Kind::kJulian: {
      // Jn never counts 29 February, so J60 is always 1 March.
      const int leap_shift = IsLeapYear(year) && date.day >= 60 ? 1 : 0;
      return DaysFromCivil(year, 1, 1) + date.day - 1 + leap_shift;
    }
    case RuleDate::Kind::kZeroBased:
      return DaysFromCivil(year, 1, 1) + date.day;
    case RuleDate::Kind::kMonthWeekDay:
      break;
  }
  const std::int64_t first = DaysFromCivil(year, date.month, 1);
  std::int64_t day = first + (date.day - WeekDay(first) + 7) % 7 + (date.week - 1) * 7;
  // Week 5 means the last such weekday, which may be in the fourth week.
  while (day >= first + DaysInMonth(year, date.month)) day -= 7;
  return day;
}

std::int32_t RuleOffsetAt(const ZoneRule& rule, std::int64_t instant) {
  if (!rule.has_dst) return rule.std_offset;
  // The rule's dates are local, so the change that decides may fall in the year before or after
  // the UTC year of the instant; the latest change at or before the instant wins. Start dates
  // are given in standard time, end dates in daylight time. On a tie (DST all year, whose end
  // coincides with the next start) daylight time wins.
  const std::int64_t year = CivilFromDays(FloorDiv(instant, kSecondsPerDay)).year;
  bool found = false;
  bool dst = false;
  __int128 best = 0;
  for (std::int64_t y = year - 1; y <= year + 1; ++y) {
    const __int128 start = static_cast<__int128>(RuleDay(rule.start, y)) * kSecondsPerDay +
                           rule.start.time - rule.std_offset;
    const __int128 end = static_cast<__int128>(RuleDay(rule.end, y)) * kSecondsPerDay +
                         rule.end.time - rule.dst_offset;
    for (const auto& [when, is_dst] : {std::pair{end, false}, std::pair{start, true}}) {
      if (when > instant) continue;
      if (!found || when > best || (when == best && is_dst)) {
        found = true;
        best = when;
        dst = is_dst;
      }
    }
  }
  return dst ? rule.dst_offset : rule.std_offset;
}

// ---------------------------------------------------------------------------------------------
// TZif data blocks. Every count comes from the file and is checked against the bytes actually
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

struct Block {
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
std::optional<Block> ReadBlock(std::string_view data, std::size_t at, std::size_t time_size) {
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
  Block block;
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

std::uint32_t FirstStandardType(const Block& block) {
  for (std::uint32_t type = 0; type < block.type_count; ++type) {
    if (!block.IsDst(type)) return type;
  }
  return 0;
}

// Reads up to `limit` bytes of the file at `path`; nullopt when it cannot be opened. Opened
// without blocking so that a FIFO in its place cannot hang start-up.
std::optional<std::string> ReadFile(const std::string& path, std::size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  while (content.size() < limit) {
    const std::size_t want = std::min(sizeof buffer, limit - content.size());
    const ssize_t n = read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return content;
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::string ZoneFolder(const ZoneSources& sources) {
  std::string folder = sources.zone_folder;
  if (folder.empty()) {
    const char* tzdir = std::getenv("TZDIR");
    folder = tzdir != nullptr && *tzdir != '\0' ? tzdir : "/usr/share/zoneinfo";
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string ZoneFilePath(const ZoneSources& sources) {
  std::string name;
  if (std::optional<std::string> text = ReadFile(sources.timezone_file, kZoneNameLimit)) {
    // Once the timezone file can be read it alone decides, even when the zone it names is
    // missing: the other places are not consulted.
    name = text->substr(0, text->find('\n'));
  } else if (Exists(sources.localtime_file)) {
    name = sources.localtime_file;
  } else if (Exists(sources.fallback_localtime_file)) {
    name = sources.fallback_localtime_file;
  }
  if (name.empty()) name = "localtime";
  if (name.front() != '/') name = ZoneFolder(sources) + name;
  return name;
}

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

std::int32_t ZoneOffsetAt(std::string_view data, std::int64_t instant) {
  std::optional<Block> block = ReadBlock(data, 0, 4);
  if (!block) return 0;
  bool has_footer_block = false;
  // Version 2 and later repeat the data with 64-bit times after the first block; a damaged
  // second part leaves the first block, which still answers for 32-bit instants.
  if (data[4] != '\0') {
    if (std::optional<Block> wide = ReadBlock(data, block->end, 8)) {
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
      if (std::optional<ZoneRule> rule = RuleParser(*footer).Parse()) {
        return RuleOffsetAt(*rule, instant);
      }
    }
  }
  const std::uint32_t type = block->IndexAt(low);
  return block->OffsetOf(type < block->type_count ? type : FirstStandardType(*block));
}

std::int32_t ReadLocalOffset(const ZoneSources& sources, std::int64_t instant) {
  const int saved_errno = errno;
  std::int32_t offset = 0;
  if (std::optional<std::string> data = ReadFile(ZoneFilePath(sources), kZoneFileLimit)) {
    offset = ZoneOffsetAt(*data, instant);
  }
  errno = saved_errno;
  return offset;
}

void InitLocalOffset() { SetLocalOffset(ReadLocalOffset(ZoneSources{}, std::time(nullptr))); }

std::int32_t LocalOffset() { return g_local_offset; }

void SetLocalOffset(std::int32_t offset) { g_local_offset = offset; }

LocalDateTime DecodeEntryTime(std::int64_t time, std::int32_t offset) {
  std::int64_t days = 0;
  std::int32_t second = 0;
  SplitLocal(time, offset, days, second);
  const CivilDate date = CivilFromDays(days);
  LocalDateTime result;
  result.year = date.year;
  result.month = date.month;
  result.day = date.day;
  result.hour = second / 3600;
  result.minute = second % 3600 / 60;
  result.second = second % 60;
  return result;
}

TDateTime EntryTimeToDateTime(std::int64_t time) {
  std::int64_t days = 0;
  std::int32_t second = 0;
  SplitLocal(time, LocalOffset(), days, second);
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

  std::int64_t days = 0;
  std::int32_t second = 0;
  SplitLocal(time, LocalOffset(), days, second);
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
