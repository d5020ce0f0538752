// The folder-exists test on a folder text, and the character-set rules it applies first.
#ifndef QLX_LISTING_FOLDER_EXISTS_H_
#define QLX_LISTING_FOLDER_EXISTS_H_

#include <optional>
#include <string>
#include <string_view>

namespace qlx::listing {

/// True when `text` (UTF-8) names a folder or a symbolic link to one. Never fails; an empty text
/// gives false, "/" gives true. When the locale's character set (taken once, on the first call,
/// from LC_ALL, LC_MESSAGES or LANG) is not UTF-8, the text is converted to it first, with "?"
/// for characters that it cannot represent.
bool FolderExists(std::string_view text);

/// True when `charset_part` (the part of a locale name after its first ".") names UTF-8:
/// "UTF-8" or "UTF8" in any letter case.
bool CharsetIsUtf8(std::string_view charset_part);

/// The character set that `FolderExists` converts its text to, given the values of LC_ALL,
/// LC_MESSAGES and LANG (null when unset): the part after the first "." of the first non-empty
/// one. nullopt when texts stay as they are because that means UTF-8: the part is UTF-8 by
/// `CharsetIsUtf8`, none of the three is set, or the value holds no ".".
std::optional<std::string> LocaleCharsetFromEnvironment(const char* lc_all, const char* lc_messages,
                                                        const char* lang);

/// `text` (UTF-8) converted to `charset` with the C library's iconv. Each character that
/// `charset` cannot represent, and each invalid or cut-off UTF-8 sequence, becomes one "?".
/// When iconv does not know `charset` (or it is empty), the bytes come back unchanged.
std::string ConvertFromUtf8(std::string_view text, const std::string& charset);

}  // namespace qlx::listing

#endif  // QLX_LISTING_FOLDER_EXISTS_H_
