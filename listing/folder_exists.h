// The folder-exists test on a folder text, and the character-set rules it applies first.
#ifndef QLX_LISTING_FOLDER_EXISTS_H_
#define QLX_LISTING_FOLDER_EXISTS_H_

#include <optional>
#include <string>
#include <string_view>

namespace qlx::listing {

/// The file system's bytes for folder text `text` (UTF-8): the text converted to the locale's
/// character set when that is not UTF-8 and the text holds a byte of 0x80 or above, with "?"
/// for characters it cannot represent; the text itself otherwise. The character set is taken
/// once, on the first call, from LC_ALL, LC_MESSAGES or LANG.
std::string FolderTextBytes(std::string_view text);

/// True when `path` (the file system's bytes, used as they are) names a folder or a symbolic
/// link to one; one trailing "/" is ignored. Never fails; an empty path gives false, "/" gives
/// true. A path too long for one system call is asked in steps (see long_path.h).
bool FolderPathExists(std::string_view path);

/// True when `text` (UTF-8) names a folder or a symbolic link to one:
/// FolderPathExists(FolderTextBytes(text)).
bool FolderExists(std::string_view text);

/// Why LocateFolder refused a path.
struct FolderRefusal {
  /// The errno value that says why the path, or its form with "." and ".." resolved on the text,
  /// names no folder: ENOTDIR when it names something that is not a folder (a file, a link to
  /// one, a device), otherwise what the status query answered (ENOENT, EACCES, ELOOP, ...);
  /// ENOENT for an empty path and while the working folder is unknown.
  int error = 0;
  /// The path is relative and the working folder is unknown (removed, or its path cannot be
  /// read back): the path names nothing, whatever the system finds through ".".
  bool working_folder_unknown = false;
};

/// The folder that `path` (the file system's bytes) names, in the form a walk must open so that
/// the folder opened, its full paths and its sub-folders agree: ExpandPath(path), "." and ".."
/// resolved on the text. nullopt unless FolderPathExists accepts both `path` as given and that
/// resolved form (so "missing/.." and "file.txt/.." stay refused), and for a relative path while
/// the working folder is unknown; then `refusal`, when given, says why. Paths of any length are
/// asked in steps, so a long path gets the same reason as a short one.
std::optional<std::string> LocateFolder(std::string_view path, FolderRefusal* refusal = nullptr);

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
