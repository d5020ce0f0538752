// The shape of UTF-8 characters, for every part of the program: a rule that needs neither the
// toolkit nor the listing engine.
#ifndef QLX_TEXT_UTF8_H_
#define QLX_TEXT_UTF8_H_

#include <cstddef>
#include <string_view>

namespace qlx::text {

/// Whether `byte` continues a UTF-8 character rather than starting one (10xxxxxx): a character
/// boundary never falls before it.
constexpr bool IsContinuationByte(unsigned char byte) noexcept { return (byte & 0xc0) == 0x80; }

/// How many bytes the UTF-8 character that `lead` starts holds: 1 for ASCII, 2 for C2 to DF,
/// 3 for E0 to EF, 4 for F0 to F4; 0 for a byte that starts no character (a continuation byte,
/// C0 and C1, which could only start overlong forms, and F5 to FF, beyond U+10FFFF).
constexpr std::size_t Utf8SequenceLength(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

/// The length of the well-formed UTF-8 character that `text` starts with (no overlong form, no
/// surrogate, nothing above U+10FFFF: what GLib takes as valid), or 0 when it starts with none,
/// also when `text` is empty or ends inside the character.
constexpr std::size_t WellFormedUtf8Length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = Utf8SequenceLength(lead);
  if (length <= 1 || text.size() < length) return length <= 1 ? length : 0;
  // The second byte's range is what rules out the overlong forms, the surrogates and what lies
  // beyond U+10FFFF; the others are plain continuation bytes.
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xbf;
  if (lead == 0xe0) second_low = 0xa0;
  if (lead == 0xed) second_high = 0x9f;
  if (lead == 0xf0) second_low = 0x90;
  if (lead == 0xf4) second_high = 0x8f;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < second_low || second > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    const auto continuation = static_cast<unsigned char>(text[i]);
    if (!IsContinuationByte(continuation)) return 0;
  }
  return length;
}

}  // namespace qlx::text

#endif  // QLX_TEXT_UTF8_H_
