/*
 * Rewrites text byte by byte so that control characters show as visible escapes. ASCII bytes go
 * through one switch, while higher bytes are first tested as UTF-8, since the same byte can be
 * part of a character or a stray control. Line escapes the name and path separately, then has
 * BuildListingLine join them.
 */
#include "cli/terminal_text.h"

#include <cstddef>

#include "text/utf8.h"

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
    // Doubled so that a name holding a backslash and an n stays distinct from one holding a line
    // feed.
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
    const std::size_t length = qlx::text::WellFormedUtf8Length(text.substr(i));
    if (length == 0) {
      // A stray byte: an 8-bit terminal takes 0x80 to 0x9f as C1 controls.
      if (byte <= 0x9f) {
        AppendHex(byte, out);
      } else {
        out += static_cast<char>(byte);
      }
      // Only one byte is skipped, so what follows is judged afresh: in e2 1b, the ESC still
      // becomes \e.
      ++i;
      continue;
    }
    // Reading i + 1 is in range: a well-formed character led by c2 has two bytes. Thus c2 9b
    // becomes \xc2\x9b, while c2 a0 is copied.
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
