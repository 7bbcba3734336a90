/*
 * Checks two readers of decimal numbers that take the largest allowed value from the caller.
 * parse_decimal accepts digits alone, while parse_unsigned_number also allows a single plus in
 * front. Both answer std::nullopt for anything they refuse.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "text/decimal.h"

namespace quillet::text {
namespace {

struct DecimalCase {
    std::string digits;
    // The limit is inclusive: with 65535 here, "65535" is read and "65536" is refused.
    std::uint64_t maximum;
    // Malformed text and a number that is too large give the same std::nullopt, so a caller can't
    // tell them apart from the result.
    std::optional<std::uint64_t> value;
};

class Decimal : public ::testing::TestWithParam<DecimalCase> {};

// Leading zeros don't count toward the size of a number, but a sign, a space or a trailing letter
// refuses the whole text; there is no partial result. '/' and ':' are the neighbours of the digits
// in ASCII.
TEST_P(Decimal, ReadsDigitsUpToTheMaximum) {
    EXPECT_EQ(parse_decimal(GetParam().digits, GetParam().maximum), GetParam().value) << GetParam().digits;
}

// With the limit at the top of the type, comparing after the arithmetic isn't enough:
// 18446744073709551616 would wrap to 0 and pass. Overflow has to be noticed before it happens.
constexpr std::uint64_t k_most = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(Texts, Decimal,
                         ::testing::Values(DecimalCase{"0", 0, 0}, DecimalCase{"514", 65535, 514},
                                           DecimalCase{"0000514", 65535, 514}, DecimalCase{"65535", 65535, 65535},
                                           DecimalCase{"65536", 65535, std::nullopt}, DecimalCase{"255", 255, 255},
                                           DecimalCase{"256", 255, std::nullopt},
                                           DecimalCase{"4294967295", 4294967295, 4294967295},
                                           DecimalCase{"4294967296", 4294967295, std::nullopt},
                                           DecimalCase{"18446744073709551615", k_most, k_most},
                                           DecimalCase{"18446744073709551616", k_most, std::nullopt},
                                           DecimalCase{"99999999999999999999999", k_most, std::nullopt},
                                           DecimalCase{"", 10, std::nullopt}, DecimalCase{"+1", 10, std::nullopt},
                                           DecimalCase{"-1", 10, std::nullopt}, DecimalCase{" 1", 10, std::nullopt},
                                           DecimalCase{"1 ", 10, std::nullopt}, DecimalCase{"1a", 10, std::nullopt},
                                           DecimalCase{"\xd9\xa5", 10, std::nullopt},
                                           DecimalCase{"/", 10, std::nullopt}, DecimalCase{":", 10, std::nullopt}));

TEST(UnsignedNumber, TakesOnePlusBeforeTheDigits) {
    // A leading zero doesn't switch to octal, in which 0514 would be 332.
    EXPECT_EQ(parse_unsigned_number("+0514", 65535), 514u);
    EXPECT_EQ(parse_unsigned_number("65535", 65535), 65535u);
    // The plus must come first, stand alone and be followed directly by a digit. "+65536" shows
    // that the limit still applies after it.
    for (const char* text : {"+", "++1", "-1", "+-1", " +1", "+ 1", "1+", "+65536"}) {
        EXPECT_EQ(parse_unsigned_number(text, 65535), std::nullopt) << text;
    }
}

} // namespace
} // namespace quillet::text
