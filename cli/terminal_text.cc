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

// Where the tab before the full path stands in `fields` (the name field, a tab, the full path),
// or npos when the text does not have that shape. A name holds no "/" and the full path is
// absolute, so the first "/" is either the one that ends a folder's name field or the first
// byte of the full path; the full path ends with the name, which tells the two apart even when
// the name or the path holds tabs.
std::size_t FullPathSeparator(std::string_view fields) {
  const std::size_t slash = fields.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::string_view::npos;
  for (const std::size_t tab : {slash - 1, slash + 1}) {
    if (tab >= fields.size() || fields[tab] != '\t') continue;
    std::string_view name = fields.substr(0, tab);
    if (tab == slash + 1) name.remove_suffix(1);  // a folder's "/"
    const std::string_view path = fields.substr(tab + 1);
    if (!path.starts_with('/') || path.size() <= name.size() || !path.ends_with(name)) continue;
    if (path[path.size() - name.size() - 1] == '/') return tab;
  }
  return std::string_view::npos;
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

void AppendTerminalSafeLine(std::string_view line, listing::LineFields fields, std::string& out) {
  // The size and the date, when present, are the last fields, and neither holds a tab.
  std::size_t tail_start = line.size();
  for (int tail_fields = int{fields.size} + int{fields.date}; tail_fields > 0; --tail_fields) {
    const std::size_t tab = line.substr(0, tail_start).rfind('\t');
    if (tab == std::string_view::npos) break;
    tail_start = tab;
  }
  const std::string_view head = line.substr(0, tail_start);
  const std::size_t separator = fields.full_path ? FullPathSeparator(head) : std::string_view::npos;
  if (separator == std::string_view::npos) {
    AppendTerminalSafe(head, out);
  } else {
    AppendTerminalSafe(head.substr(0, separator), out);
    out += '\t';
    AppendTerminalSafe(head.substr(separator + 1), out);
  }
  out.append(line.substr(tail_start));
}

}  // namespace qlx::cli
