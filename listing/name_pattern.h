// Name patterns as shells and find's -name know them: "*", "?" and "[...]", read on UTF-8.
#ifndef QLX_LISTING_NAME_PATTERN_H_
#define QLX_LISTING_NAME_PATTERN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlx::listing {

/// A pattern compiled once and matched against many names (the file system's bytes, whole).
///
/// A name and a pattern are read as a sequence of units: each well-formed UTF-8 character is one
/// unit, and each byte that is not part of one (a stray byte) is a unit of its own.
/// - "*" matches any sequence of units, the empty one too, a leading "." included.
/// - "?" matches one character (never a stray byte).
/// - "[...]" matches one character that is among those listed: single characters and ranges
///   "a-z" by code point; "[!...]" or "[^...]" one character that is not; a "]" right after
///   the opening "[" (or "[!") is listed, a "-" first or last is itself. A stray byte is matched
///   by no bracket. A "[" without its closing "]" is an ordinary character.
/// - "\" makes the unit after it ordinary ("\*" matches "*"); a pattern may not end in it.
/// - Every other unit matches itself: a character the same character (with `ignore_case`, any
///   character of the same Unicode simple case folding, whatever the locale), a stray byte the
///   same byte.
class NamePattern {
 public:
  /// Why a pattern text was refused.
  enum class Problem : std::uint8_t {
    kEmpty,  ///< the text is empty: it would match no name
    /// "[:", "[." or "[=" inside brackets: a character class, collating symbol or equivalence
    /// class, which this does not read
    kCharacterClass,
    kEndsInEscape,  ///< a "\" with nothing after it to make ordinary
  };

  /// Compiles `pattern`. nullopt when it is refused; `problem`, when given, then says why.
  static std::optional<NamePattern> Compile(std::string_view pattern, bool ignore_case,
                                            Problem* problem = nullptr);

  /// Whether the whole of `name` matches.
  bool Matches(std::string_view name) const;

 private:
  struct Range {
    char32_t low;
    char32_t high;
  };

  enum class Kind : std::uint8_t { kUnit, kAnyCharacter, kStar, kSet };

  struct Token {
    Kind kind;
    bool negated = false;
    // kUnit: the unit (its key with ignore_case), a code point or 0x110000 plus a stray byte;
    // kSet: where its ranges start in ranges_.
    char32_t unit = 0;
    std::uint32_t first_range = 0;
    std::uint32_t range_count = 0;
  };

  NamePattern() = default;
  bool TokenMatches(const Token& token, char32_t unit) const;
  bool InSet(const Token& token, char32_t character) const;

  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
  bool ignore_case_ = false;
  // The pattern is stars alone: every name matches, nothing need be read.
  bool matches_all_ = false;
};

}  // namespace qlx::listing

#endif  // QLX_LISTING_NAME_PATTERN_H_
