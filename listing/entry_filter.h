// Which entries of a folder give lines and which folders are walked, by their names: the
// command line's --glob, --extension and --exclude.
#ifndef QLX_LISTING_ENTRY_FILTER_H_
#define QLX_LISTING_ENTRY_FILTER_H_

#include <optional>
#include <string_view>
#include <vector>

#include "listing/name_pattern.h"

namespace qlx::listing {

/// The name filters of a listing. An entry gives a line when it passes every kind of filter
/// that holds a pattern, by matching any one pattern of that kind; an excluded entry gives no
/// line and, when it is a folder, is not walked. A folder that is not excluded is walked whether
/// or not it gives a line. An empty filter passes every entry.
struct EntryFilter {
  /// A name must match one of these to give a line.
  std::vector<NamePattern> globs;
  /// ...and one of these (see ExtensionPattern).
  std::vector<NamePattern> extensions;
  /// A name that matches one of these gives no line and is not walked.
  std::vector<NamePattern> excludes;

  /// Whether the entry `name` gives no line and, as a folder, is not walked.
  bool Excludes(std::string_view name) const;
  /// Whether the entry `name`, not excluded, passes the globs and the extensions.
  bool Selects(std::string_view name) const;
};

/// The pattern of extension `extension` for `EntryFilter::extensions` (a leading "." dropped; the
/// rest taken as it is, no character being special): "*." and the extension, case ignored
/// (Unicode simple case folding). Selects matches it from a name's second byte, so that a name
/// needs at least one byte before that ".": "a.txt" and "B.TXT" pass for "txt", ".txt" does not.
/// nullopt for an empty extension (also ".").
std::optional<NamePattern> ExtensionPattern(std::string_view extension);

}  // namespace qlx::listing

#endif  // QLX_LISTING_ENTRY_FILTER_H_
