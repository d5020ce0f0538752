#include "text/utf8.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace qlx::text {
namespace {

TEST(Utf8SequenceLength, EachLeadByteAnnouncesItsLength) {
  struct Row {
    unsigned first;
    unsigned last;
    std::size_t length;
  };
  const Row rows[] = {
      {0x00, 0x7f, 1}, {0x80, 0xbf, 0}, {0xc0, 0xc1, 0}, {0xc2, 0xdf, 2},
      {0xe0, 0xef, 3}, {0xf0, 0xf4, 4}, {0xf5, 0xff, 0},
  };
  for (const Row& row : rows) {
    for (unsigned byte = row.first; byte <= row.last; ++byte) {
      SCOPED_TRACE(byte);
      EXPECT_EQ(row.length, Utf8SequenceLength(static_cast<unsigned char>(byte)));
    }
  }
}

// GLib's validator as the oracle: the length is that of the shortest beginning of `bytes` that
// GLib takes as exactly one character, or 0 when there is none. (GLib refuses NUL within a
// given length, which is a character of one byte here.)
std::size_t OracleLength(const std::string& bytes) {
  if (!bytes.empty() && bytes[0] == '\0') return 1;
  for (std::size_t k = 1; k <= bytes.size(); ++k) {
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(k), nullptr) &&
        g_utf8_strlen(bytes.data(), static_cast<gssize>(k)) == 1) {
      return k;
    }
  }
  return 0;
}

// Every sequence of one and two bytes and every one of three; four bytes with every lead and
// second byte, and continuations at and beside the edges of their range.
TEST(WellFormedUtf8Length, AgreesWithGLibOnEverySequence) {
  EXPECT_EQ(0u, WellFormedUtf8Length(""));
  std::size_t disagreements = 0;
  auto check = [&disagreements](const std::string& bytes) {
    const std::size_t expected = OracleLength(bytes);
    if (WellFormedUtf8Length(bytes) != expected && ++disagreements <= 10) {
      std::string hex;
      for (const char c : bytes) hex += " " + std::to_string(static_cast<unsigned char>(c));
      ADD_FAILURE() << "bytes" << hex << ": " << WellFormedUtf8Length(bytes) << ", GLib "
                    << expected;
    }
  };
  for (unsigned a = 0; a < 256; ++a) {
    check(std::string(1, static_cast<char>(a)));
    for (unsigned b = 0; b < 256; ++b) {
      const std::string two = {static_cast<char>(a), static_cast<char>(b)};
      check(two);
      if (a >= 0xe0 && a <= 0xef) {
        for (unsigned c = 0; c < 256; ++c) check(two + static_cast<char>(c));
      }
      if (a >= 0xf0 && a <= 0xf7) {
        for (const unsigned c : {0x7fu, 0x80u, 0x9fu, 0xa0u, 0xbfu, 0xc0u}) {
          for (const unsigned d : {0x41u, 0x7fu, 0x80u, 0xbfu, 0xc0u}) {
            check(two + static_cast<char>(c) + static_cast<char>(d));
          }
        }
      }
    }
  }
  EXPECT_EQ(0u, disagreements);
}

}  // namespace
}  // namespace qlx::text
