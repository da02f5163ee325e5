/*
 * Pins the exact text that Format and ToText produce, since callers see it character by character.
 * One test covers the placeholder syntax, one the texts of plain values, and one floating point,
 * where float and double can differ.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/Format.h"

namespace platformtest {
namespace {

using platform::Format;
using platform::ToText;

TEST(FormatTest, PlacesTakeTheirArgumentsByIndex) {
  struct Case {
    const char* format;
    const char* expected;
  };
  // Doubled braces are read first, from the left: "{{{0}}}" is an escaped brace, the place {0} and
  // another escaped brace, giving "{a}".
  const Case cases[] = {
      {"{0}", "a"},
      {"{1}-{0}-{1}", "b-a-b"},
      {"ret:{2} mode:{1}", "ret:c mode:b"},
      {"{{0}} {{{0}}}", "{0} {a}"},
      {"}} and {{", "} and {"},
      {"{3} {9} {} {x} {-1} {0", "{3} {9} {} {x} {-1} {0"},  // no such argument: left as written
      {"lone } and { braces", "lone } and { braces"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Format(c.format, "a", "b", "c"), c.expected);
  }
  EXPECT_EQ(Format("{0} {1}", 7), "7 {1}");
}

TEST(FormatTest, ValuesUseTheInvariantTexts) {
  EXPECT_EQ(Format("{0}/{1}", true, false), "True/False");
  // The values go past 32 bits and past the signed 64-bit range, so narrowing or a signed
  // conversion would show. A char prints as itself, not as its number.
  EXPECT_EQ(Format("{0} {1} {2} {3}", -12, 40000000000LL, std::numeric_limits<uint64_t>::max(), 'x'),
            "-12 40000000000 18446744073709551615 x");
  EXPECT_EQ(Format("{0}{1}", std::string("str"), std::string_view("view")), "strview");
}

TEST(FormatTest, FloatsInTheirShortestRoundTripText) {
  struct Case {
    double value;
    bool asFloat;
    const char* expected;
  };
  // Size alone does not decide on an exponent: as a float, 10000000 becomes "1E+07" while the
  // larger 16777216 stays plain. Exponents have at least two digits, and negative zero loses its
  // sign.
  const Case cases[] = {
      {4.5, true, "4.5"},
      {1.0, true, "1"},
      {0.1, true, "0.1"},  // not 0.100000001
      {0.1, false, "0.1"},
      {0.1 + 0.2, false, "0.30000000000000004"},
      {-2.25, false, "-2.25"},
      {-0.0, false, "0"},
      {1234567.0, true, "1234567"},
      {1000000.0, true, "1000000"},
      {10000000.0, true, "1E+07"},
      {16777216.0, true, "16777216"},
      {100000000000000.0, false, "100000000000000"},
      {1e15, false, "1E+15"},
      {1.5e300, false, "1.5E+300"},
      {0.0001, false, "0.0001"},
      {0.00001, false, "1E-05"},
      {1.25e-7, true, "1.25E-07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The cast picks the float overload.
    EXPECT_EQ(c.asFloat ? ToText(static_cast<float>(c.value)) : ToText(c.value), c.expected);
  }
  EXPECT_EQ(ToText(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(ToText(-std::numeric_limits<float>::infinity()), "-Infinity");
  EXPECT_EQ(Format("{0}%", 12.5f), "12.5%");
}

}  // namespace
}  // namespace platformtest
