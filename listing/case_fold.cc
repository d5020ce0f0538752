/*
 * Folds characters by binary search in two tables of the same pairs: one sorted by source
 * character, the other by fold, to find the characters sharing a key. The searches depend on those
 * orders.
 */
#include "listing/case_fold.h"

#include <algorithm>

namespace qlx::listing {

char32_t FoldCase(char32_t c) {
  // Most names are ASCII: letters fold to small letters, and nothing else in ASCII folds.
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  const CaseFoldPair* end = kCaseFoldPairs + kCaseFoldPairCount;
  const CaseFoldPair* found = std::lower_bound(
      kCaseFoldPairs, end, c, [](const CaseFoldPair& pair, char32_t x) { return pair.from < x; });
  return found != end && found->from == c ? found->to : c;
}

bool AnyWithKeyInRange(char32_t key, char32_t low, char32_t high) {
  if (key >= low && key <= high) return true;
  const CaseFoldPair* end = kCaseFoldMembers + kCaseFoldPairCount;
  const CaseFoldPair* member = std::lower_bound(
      kCaseFoldMembers, end, key, [](const CaseFoldPair& pair, char32_t x) { return pair.to < x; });
  // The search stops at the key's first pair; its other pairs follow directly.
  for (; member != end && member->to == key; ++member) {
    if (member->from >= low && member->from <= high) return true;
  }
  return false;
}

}  // namespace qlx::listing
