// The folder text's bytes: the character-set rules applied to a folder text before the file
// system is asked about it.
#ifndef QLX_LISTING_FOLDER_TEXT_H_
#define QLX_LISTING_FOLDER_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace qlx::listing {

/// The file system's bytes for folder text `text` (UTF-8): the text converted to the locale's
/// character set when that is not UTF-8 and the text holds a byte of 0x80 or above, with "?"
/// for characters it cannot represent; the text itself otherwise. The character set is taken
/// once, on the first call, from LC_ALL, LC_MESSAGES or LANG.
std::string FolderTextBytes(std::string_view text);

/// True when `charset_part` (the part of a locale name after its first ".") names UTF-8:
/// "UTF-8" or "UTF8" in any letter case.
bool CharsetIsUtf8(std::string_view charset_part);

/// The character set that `FolderTextBytes` converts its text to, given the values of LC_ALL,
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

#endif  // QLX_LISTING_FOLDER_TEXT_H_
