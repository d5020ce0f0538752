/*
 * Checks wildcard matching of entry names and the case folding beneath it. One table fixes which
 * names a pattern takes, a second fixes which patterns compiling refuses and the reason it gives,
 * and a random run holds the matcher against fnmatch. The folding test compares chosen code points
 * with their keys, then sweeps the whole code range for two rules that hold whatever the key
 * values are.
 */
#include "listing/name_pattern.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "listing/case_fold.h"

namespace qlx::listing {
namespace {

// Throws on a refused pattern instead of returning false. Otherwise a row that expects no match
// would pass although its pattern never compiled.
bool Matches(std::string_view pattern, std::string_view name, bool ignore_case = false) {
  const std::optional<NamePattern> compiled = NamePattern::Compile(pattern, ignore_case);
  if (!compiled) throw std::runtime_error("refused: " + std::string(pattern));
  return compiled->Matches(name);
}

TEST(NamePattern, MatchesAsTheTableSays) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string entry;
    bool matches;
    // Last and defaulted, so that rows which respect case can leave it out.
    bool ignore_case = false;
  };
  // "*a*ab" against "xaxaab" shows why a star must be able to grow: the first star takes "x", the
  // second tries "x" and meets "aa" where "ab" is wanted, then grows to "xa" and the rest fits. In
  // the byte rows "\xc3\xa9" is one complete UTF-8 character, while a lone "\xe9" is the start of
  // a sequence that never comes, so a question mark takes the first and not the second.
  const Case cases[] = {
      {"star alone", "*", "anything at all", true},
      {"star alone, empty name", "*", "", true},
      {"star takes a leading dot", "*", ".hidden", true},
      {"star and suffix", "*.txt", "notes.txt", true},
      {"star and suffix, other suffix", "*.txt", "notes.txt~", false},
      {"star and suffix, only the suffix", "*.txt", ".txt", true},
      {"two stars", "a*b*c", "a-x-b-y-c", true},
      {"star backtracks", "*ab", "aab", true},
      {"star backtracks twice", "*a*ab", "xaxaab", true},
      {"question mark takes one byte of ASCII", "?.c", "a.c", true},
      {"question mark takes no less", "?.c", ".c", false},
      {"question mark takes one character of UTF-8", "caf?", "caf\xc3\xa9", true},
      {"question mark takes one four-byte character", "?", "\xf0\x9f\x98\x80", true},
      {"question mark takes no stray byte", "caf?", "caf\xe9", false},
      {"star takes stray bytes", "caf*", "caf\xe9\xff", true},
      {"a stray byte matches itself", "caf\xe9", "caf\xe9", true},
      {"a stray byte matches no other", "caf\xe9", "caf\xe8", false},
      {"a stray byte is no character's part", "\xc3", "\xc3\xa9", false},
      {"set", "[abc]x", "bx", true},
      {"set, not among", "[abc]x", "dx", false},
      {"range", "[a-c]", "b", true},
      {"range, beyond", "[a-c]", "d", false},
      {"negated with !", "[!a-c]", "d", true},
      {"negated with ^", "[^a-c]", "b", false},
      {"set of UTF-8 characters", "[\xc3\xa9\xc3\xa8]", "\xc3\xa8", true},
      {"range of code points", "[\xce\xb1-\xcf\x89]", "\xce\xbb", true},
      {"negated set takes a character", "[!a]", "\xc3\xa9", true},
      {"negated set takes no stray byte", "[!a]", "\xe9", false},
      {"bracket first is listed", "[]a]", "]", true},
      {"bracket first after ! is listed", "[!]a]", "]", false},
      {"dash last is itself", "[a-]", "-", true},
      {"dash first is itself", "[-a]", "-", true},
      {"unclosed bracket is itself", "[ab", "[ab", true},
      {"unclosed bracket takes nothing more", "[ab", "a", false},
      {"backslash makes a star itself", "a\\*", "a*", true},
      {"backslash makes a star take nothing else", "a\\*", "ab", false},
      {"escaped bracket in a set", "[\\]]", "]", true},
      {"case counts", "Makefile", "makefile", false},
      {"ignoring case, ASCII", "MAKE*", "makefile", true, true},
      {"ignoring case, a set", "[A-C]*", "beta", true, true},
      {"ignoring case, a negated set", "[!A-C]*", "beta", false, true},
      {"ignoring case, Greek final sigma", "\xce\xa3", "\xcf\x82", true, true},
      {"ignoring case, sharp s and capital sharp s", "\xe1\xba\x9e", "\xc3\x9f", true, true},
      {"ignoring case, sharp s is not ss (simple folding)", "ss", "\xc3\x9f", false, true},
      {"ignoring case, Kelvin sign", "k", "\xe2\x84\xaa", true, true},
      {"ignoring case, long s", "S", "\xc5\xbf", true, true},
      {"ignoring case, dotless i is no i", "I", "\xc4\xb1", false, true},
      {"ignoring case, dotted capital I is no i", "i", "\xc4\xb0", false, true},
      {"ignoring case, Cherokee", "\xe1\x8e\xa0", "\xea\xad\xb0", true, true},
      {"ignoring case, Cyrillic in a range", "[\xd0\xb0-\xd1\x8f]", "\xd0\x96", true, true},
      {"ignoring case, a stray byte stays", "\xc9", "\xe9", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.matches, Matches(c.pattern, c.entry, c.ignore_case));
  }
}

TEST(NamePattern, RefusesEmptyPatternsAndCharacterClasses) {
  struct Case {
    const char* pattern;
    NamePattern::Problem problem;
  };
  // "a[x[:alpha:]]" has its class after an ordinary member, so looking at just the first position
  // of a set would not find it. In "[a]\\" the set is complete and the final backslash still has
  // nothing to escape.
  for (const Case& c : {Case{"", NamePattern::Problem::kEmpty},
                        Case{"[[:digit:]]", NamePattern::Problem::kCharacterClass},
                        Case{"a[x[:alpha:]]", NamePattern::Problem::kCharacterClass},
                        Case{"[[.a.]]", NamePattern::Problem::kCharacterClass},
                        Case{"[[=a=]]", NamePattern::Problem::kCharacterClass},
                        Case{"a\\", NamePattern::Problem::kEndsInEscape},
                        Case{"[a]\\", NamePattern::Problem::kEndsInEscape}}) {
    SCOPED_TRACE(c.pattern);
    NamePattern::Problem problem{};
    EXPECT_FALSE(NamePattern::Compile(c.pattern, false, &problem).has_value());
    EXPECT_EQ(c.problem, problem);
  }
  // Outside brackets "[:" is two ordinary characters.
  EXPECT_TRUE(Matches("\\[:x", "[:x"));
}

// On ASCII, without character classes, the C library's fnmatch in the C locale is the oracle:
// random patterns over a small alphabet against random names.
TEST(NamePattern, AgreesWithFnmatchOnAscii) {
  // The fixed seed gives the same draws on each run with the same standard library, so a mismatch
  // can be reproduced.
  std::mt19937 random(12345);
  // Without ":" and "=" no class or equivalence can be drawn, but "[." can still arise inside a
  // set. No alphabet holds a NUL, so c_str() hands fnmatch the whole text.
  const std::string pattern_alphabet = "ab.*?[]!-\\";
  const std::string name_alphabet = "ab.]-!\\*";
  auto draw = [&random](const std::string& alphabet, std::size_t longest) {
    // Both ends of the distribution are included: lengths run from 0 to longest, and the index
    // below needs size() - 1 to stay inside the alphabet.
    std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
    for (char& c : text) {
      c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    return text;
  };
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::string pattern = draw(pattern_alphabet, 7);
    const std::string name = draw(name_alphabet, 6);
    const std::optional<NamePattern> compiled = NamePattern::Compile(pattern, false);
    // About one draw in eight has length 0 and is refused as empty; a trailing unescaped backslash
    // is refused too. Such patterns have no matcher to compare.
    if (!compiled) continue;
    ++compared;
    // With no flags fnmatch lets a star take a leading dot, as the first table expects.
    const bool expected = fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
    ASSERT_EQ(expected, compiled->Matches(name))
        << "pattern [" << pattern << "] name [" << name << "]";
  }
  // Keeps the loop from passing on too few comparisons, should compiling start to refuse ordinary
  // patterns. Empty draws cost about 25000 of the 200000, so the bound leaves room for proper
  // refusals.
  EXPECT_GT(compared, 100000);
}

TEST(CaseFold, KeysAsUnicodeSimpleFoldingHasThem) {
  struct Case {
    char32_t c;
    char32_t key;
  };
  // The key is not always the small letter: 0xAB70 goes to 0x13A0, which keeps itself. Values past
  // 0x10FFFF come back unchanged; 0x110041 would turn into a letter's key if its high bits were
  // dropped, as 0x41 is 'A'.
  const Case cases[] = {
      {U'A', U'a'},     {U'z', U'z'},     {U'@', U'@'},         {0xC0, 0xE0},
      {0xDF, 0xDF},     {0x1E9E, 0xDF},   {0x3A3, 0x3C3},       {0x3C2, 0x3C3},
      {0x212A, U'k'},   {0x17F, U's'},    {0x130, 0x130},       {0x131, 0x131},
      {0x1C5, 0x1C6},   {0x1C4, 0x1C6},   {0x345, 0x3B9},       {0x1F88, 0x1F80},
      {0xAB70, 0x13A0}, {0x13A0, 0x13A0}, {0x10400, 0x10428},   {0x1E900, 0x1E922},
      {0xFB05, 0xFB05}, {0xFB06, 0xFB05}, {0x110000, 0x110000}, {0x110041, 0x110041},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(c.key, FoldCase(c.c));
  }
  for (char32_t c = 0; c < 0x110000; ++c) {
    const char32_t key = FoldCase(c);
    // A key must be its own key, or characters of one group could compare unequal after a second
    // folding.
    ASSERT_EQ(key, FoldCase(key)) << static_cast<unsigned>(c);
    // The range from c to c holds c itself, so a search for its key there must succeed: for 'A'
    // the key is 'a' and the range is 'A' to 'A'.
    ASSERT_TRUE(AnyWithKeyInRange(key, c, c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace qlx::listing
