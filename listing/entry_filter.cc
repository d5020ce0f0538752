#include "listing/entry_filter.h"

#include <string>

namespace qlx::listing {
namespace {

bool AnyMatches(const std::vector<NamePattern>& patterns, std::string_view name) {
  for (const NamePattern& pattern : patterns) {
    if (pattern.Matches(name)) return true;
  }
  return false;
}

}  // namespace

bool EntryFilter::Excludes(std::string_view name) const { return AnyMatches(excludes, name); }

bool EntryFilter::Selects(std::string_view name) const {
  if (!globs.empty() && !AnyMatches(globs, name)) return false;
  // An extension pattern is "*." and the extension; matched from the name's second byte, it
  // leaves at least one byte before the ".". A "." is never part of a longer UTF-8 character,
  // so the units from that "." on read the same either way.
  return extensions.empty() || (name.size() > 1 && AnyMatches(extensions, name.substr(1)));
}

std::optional<NamePattern> ExtensionPattern(std::string_view extension) {
  if (extension.starts_with('.')) extension.remove_prefix(1);
  if (extension.empty()) return std::nullopt;
  std::string pattern = "*.";
  for (const char byte : extension) {
    if (byte == '*' || byte == '?' || byte == '[' || byte == '\\') pattern += '\\';
    pattern += byte;
  }
  return NamePattern::Compile(pattern, true);
}

}  // namespace qlx::listing
