/*
 * Compiles a wildcard text into a flat list of tokens and matches whole names against it without
 * recursion. Pattern and name are both cut up by ReadUnit, so they are compared as numbers under
 * one rule, never byte against byte. Compile keeps the ranges of every set in one shared vector,
 * into which a set token holds a start index and a count. Matches walks tokens and name side by
 * side and asks TokenMatches, and through it InSet, about one unit at a time.
 */
#include "listing/name_pattern.h"

#include <cstddef>
#include <cstdint>

#include "listing/case_fold.h"
#include "text/utf8.h"

namespace qlx::listing {
namespace {

// One past U+10FFFF, the last code point, so a stray byte never equals a character: 0xFF becomes
// 0x1100FF, and `unit < kStray` tells the two apart.
constexpr char32_t kStray = 0x110000;

// The unit that `text` starts with (not empty), and its length in bytes.
char32_t ReadUnit(std::string_view text, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  length = text::WellFormedUtf8Length(text);
  if (length == 0) {
    length = 1;
    return kStray + lead;
  }
  // The mask keeps the lead byte's payload bits, 0x1f for length 2. For C3 A9 that gives 3, and (3
  // << 6) | 0x29 is 0xE9.
  char32_t c = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
  }
  return c;
}

}  // namespace

std::optional<NamePattern> NamePattern::Compile(std::string_view pattern, bool ignore_case,
                                                Problem* problem) {
  auto refuse = [problem](Problem why) {
    if (problem != nullptr) *problem = why;
    return std::nullopt;
  };
  if (pattern.empty()) return refuse(Problem::kEmpty);
  NamePattern compiled;
  compiled.ignore_case_ = ignore_case;
  auto literal = [&compiled, ignore_case](char32_t unit) {
    compiled.tokens_.push_back(
        Token{.kind = Kind::kUnit, .unit = ignore_case ? FoldCase(unit) : unit});
  };
  std::size_t at = 0;
  std::size_t length = 0;
  while (at < pattern.size()) {
    const char byte = pattern[at];
    if (byte == '*') {
      // Two stars in a row match what one does.
      if (compiled.tokens_.empty() || compiled.tokens_.back().kind != Kind::kStar) {
        compiled.tokens_.push_back(Token{.kind = Kind::kStar});
      }
      ++at;
    } else if (byte == '?') {
      compiled.tokens_.push_back(Token{.kind = Kind::kAnyCharacter});
      ++at;
    } else if (byte == '\\') {
      // find's -name matches nothing with such a pattern: better said than silently empty.
      if (at + 1 == pattern.size()) return refuse(Problem::kEndsInEscape);
      literal(ReadUnit(pattern.substr(at + 1), length));
      at += 1 + length;
    } else if (byte == '[') {
      // The set's items, up to the "]" that closes it; without one, "[" is ordinary.
      std::size_t in = at + 1;
      Token set{.kind = Kind::kSet};
      if (in < pattern.size() && (pattern[in] == '!' || pattern[in] == '^')) {
        set.negated = true;
        ++in;
      }
      set.first_range = static_cast<std::uint32_t>(compiled.ranges_.size());
      bool closed = false;
      bool first = true;
      while (in < pattern.size()) {
        if (pattern[in] == ']' && !first) {
          closed = true;
          ++in;
          break;
        }
        if (pattern[in] == '[' && in + 1 < pattern.size() &&
            (pattern[in + 1] == ':' || pattern[in + 1] == '.' || pattern[in + 1] == '=')) {
          return refuse(Problem::kCharacterClass);
        }
        first = false;
        // An escaped "]" is listed instead of closing the set. A "\" that ends the pattern is
        // taken as itself here, but the set is then unclosed, so the outer loop reads that "\"
        // again and refuses the pattern.
        if (pattern[in] == '\\' && in + 1 < pattern.size()) ++in;
        const char32_t low = ReadUnit(pattern.substr(in), length);
        in += length;
        char32_t high = low;
        // In "[a-]" the "-" stands before the "]", so "a" stays a single item and "-" becomes the
        // next one.
        if (in + 1 < pattern.size() && pattern[in] == '-' && pattern[in + 1] != ']') {
          ++in;
          if (pattern[in] == '\\' && in + 1 < pattern.size()) ++in;
          high = ReadUnit(pattern.substr(in), length);
          in += length;
        }
        compiled.ranges_.push_back(Range{.low = low, .high = high});
      }
      if (closed) {
        set.range_count = static_cast<std::uint32_t>(compiled.ranges_.size()) - set.first_range;
        compiled.tokens_.push_back(set);
        at = in;
      } else {
        // Forgets the ranges of the unclosed set and resumes just after the "[", so "[a*" becomes
        // "[", "a" and a star.
        compiled.ranges_.resize(set.first_range);
        literal('[');
        ++at;
      }
    } else {
      literal(ReadUnit(pattern.substr(at), length));
      at += length;
    }
  }
  compiled.matches_all_ = compiled.tokens_.size() == 1 && compiled.tokens_[0].kind == Kind::kStar;
  return compiled;
}

bool NamePattern::InSet(const Token& token, char32_t character) const {
  const char32_t key = ignore_case_ ? FoldCase(character) : character;
  for (std::uint32_t i = 0; i < token.range_count; ++i) {
    const Range& range = ranges_[token.first_range + i];
    // The range ends stay unfolded: folding those of "[Z-a]" would give 0x7A to 0x61, which holds
    // nothing.
    if (ignore_case_ ? AnyWithKeyInRange(key, range.low, range.high)
                     : range.low <= character && character <= range.high) {
      return true;
    }
  }
  return false;
}

bool NamePattern::TokenMatches(const Token& token, char32_t unit) const {
  switch (token.kind) {
    case Kind::kUnit:
      return (ignore_case_ && unit < kStray ? FoldCase(unit) : unit) == token.unit;
    case Kind::kAnyCharacter:
      return unit < kStray;
    case Kind::kSet:
      // The stray test comes first, so a negated set does not let a stray byte in.
      return unit < kStray && InSet(token, unit) != token.negated;
    case Kind::kStar:
      break;
  }
  return false;
}

bool NamePattern::Matches(std::string_view name) const {
  if (matches_all_) return true;
  // Each token but a star takes exactly one unit, so the last star is the only one that ever
  // needs to take more: on a mismatch it takes one unit more and the rest is tried again.
  std::size_t token = 0;
  std::size_t at = 0;
  std::size_t after_star = SIZE_MAX;
  std::size_t star_at = 0;
  std::size_t length = 0;
  while (at < name.size()) {
    if (token < tokens_.size() && tokens_[token].kind == Kind::kStar) {
      after_star = ++token;
      star_at = at;
      continue;
    }
    const char32_t unit = ReadUnit(name.substr(at), length);
    if (token < tokens_.size() && TokenMatches(tokens_[token], unit)) {
      ++token;
      at += length;
      continue;
    }
    if (after_star == SIZE_MAX) return false;
    token = after_star;
    // Steps by a whole unit, so a retry never starts inside a character. With "*ab" on "aab", the
    // second "a" fails against "b", star_at goes from 0 to 1, and "ab" then matches.
    ReadUnit(name.substr(star_at), length);
    star_at += length;
    at = star_at;
  }
  while (token < tokens_.size() && tokens_[token].kind == Kind::kStar) ++token;
  // Tokens left over mean the name was too short; a star taking more would leave even fewer units,
  // so no retry is needed.
  return token == tokens_.size();
}

}  // namespace qlx::listing
