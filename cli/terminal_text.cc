#include "cli/terminal_text.h"

#include <cstddef>

namespace qlx::cli {

namespace {

void AppendHex(unsigned char byte, std::string& out) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
}

void AppendEscapedAscii(unsigned char byte, std::string& out) {
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    case 0x1b:
      out += "\\e";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      if (byte < 0x20 || byte == 0x7f) {
        AppendHex(byte, out);
      } else {
        out += static_cast<char>(byte);
      }
  }
}

// The length of the well-formed UTF-8 character that `text` starts with (no overlong form, no
// surrogate, nothing above U+10FFFF), or 0 when it starts with none. `text` starts with a byte
// of 0x80 or above.
std::size_t Utf8CharacterLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) second_low = 0xa0;
    if (lead == 0xed) second_high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) second_low = 0x90;
    if (lead == 0xf4) second_high = 0x8f;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  if (second < second_low || second > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    const auto continuation = static_cast<unsigned char>(text[i]);
    if (continuation < 0x80 || continuation > 0xbf) return 0;
  }
  return length;
}

}  // namespace

void AppendTerminalSafe(std::string_view text, std::string& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      AppendEscapedAscii(byte, out);
      ++i;
      continue;
    }
    const std::size_t length = Utf8CharacterLength(text.substr(i));
    if (length == 0) {
      // A stray byte: an 8-bit terminal takes 0x80 to 0x9f as C1 controls.
      if (byte <= 0x9f) {
        AppendHex(byte, out);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    if (byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080 to U+009F: the C1 controls as a UTF-8 terminal reads them.
      AppendHex(byte, out);
      AppendHex(static_cast<unsigned char>(text[i + 1]), out);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
}

std::string_view TerminalSafeLines::Line(const listing::LineParts& parts) {
  listing::LineParts safe = parts;
  name_.clear();
  AppendTerminalSafe(parts.name, name_);
  safe.name = name_;
  if (parts.fields.full_path) {
    path_.clear();
    AppendTerminalSafe(parts.full_path, path_);
    safe.full_path = path_;
  }
  listing::BuildListingLine(line_, safe);
  return line_;
}

}  // namespace qlx::cli
