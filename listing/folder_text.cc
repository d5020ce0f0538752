#include "listing/folder_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>

#include "listing/errno_keeper.h"
#include "listing/posix_handles.h"
#include "text/utf8.h"

namespace qlx::listing {
namespace {

// Length of the UTF-8 character that starts with `lead`, as far as the bytes present allow;
// at least 1, so that an invalid byte is passed over on its own.
std::size_t Utf8CharacterLength(const char* text, std::size_t available) {
  const std::size_t length = qlx::text::Utf8SequenceLength(static_cast<unsigned char>(text[0]));
  std::size_t taken = 1;
  while (taken < length && taken < available &&
         qlx::text::IsContinuationByte(static_cast<unsigned char>(text[taken]))) {
    ++taken;
  }
  return taken;
}

bool HoldsNonAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

bool CharsetIsUtf8(std::string_view charset_part) {
  auto equals_ignoring_case = [charset_part](std::string_view upper) {
    if (charset_part.size() != upper.size()) return false;
    for (std::size_t i = 0; i < upper.size(); ++i) {
      char c = charset_part[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != upper[i]) return false;
    }
    return true;
  };
  return equals_ignoring_case("UTF-8") || equals_ignoring_case("UTF8");
}

std::optional<std::string> LocaleCharsetFromEnvironment(const char* lc_all, const char* lc_messages,
                                                        const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value == nullptr || *value == '\0') continue;
    const std::string_view text(value);
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view charset = text.substr(dot + 1);
    if (CharsetIsUtf8(charset)) return std::nullopt;
    return std::string(charset);
  }
  return std::nullopt;
}

std::string ConvertFromUtf8(std::string_view text, const std::string& charset) {
  ErrnoKeeper keep_errno;
  // iconv takes an empty name for the current locale's character set, which the toolkit may
  // have changed; an empty name is no character set at all here.
  if (charset.empty()) return std::string(text);
  const IconvHandle converter(charset.c_str(), "UTF-8");
  if (!converter.open()) return std::string(text);

  std::string result;
  // Room for the longest likely output; grown when the target needs more.
  std::string buffer(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  bool flushing = false;
  for (;;) {
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    const std::size_t status = flushing ? iconv(converter.get(), nullptr, nullptr, &out, &out_left)
                                        : iconv(converter.get(), &in, &in_left, &out, &out_left);
    const int error = errno;
    result.append(buffer.data(), buffer.size() - out_left);
    if (status != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    if (error == E2BIG) {
      if (out_left == buffer.size()) buffer.resize(buffer.size() * 2);
      continue;
    }
    if (flushing) break;
    if (error == EILSEQ || error == EINVAL) {
      // A character the target cannot hold, an invalid sequence or one cut off at the end:
      // one "?" stands for it, and the rest of the text is still converted.
      result.push_back('?');
      const std::size_t skip = Utf8CharacterLength(in, in_left);
      in += skip;
      in_left -= skip;
      continue;
    }
    break;
  }
  return result;
}

std::string FolderTextBytes(std::string_view text) {
  ErrnoKeeper keep_errno;
  // Taken once: the answer must not change while the program runs, whatever the environment
  // or the toolkit's locale does later.
  static const std::optional<std::string> locale_charset = LocaleCharsetFromEnvironment(
      std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
  if (locale_charset.has_value() && HoldsNonAscii(text)) {
    return ConvertFromUtf8(text, *locale_charset);
  }
  return std::string(text);
}

}  // namespace qlx::listing
