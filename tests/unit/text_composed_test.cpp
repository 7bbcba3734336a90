/*
 * Checks texts that are put together at compile time: numbers written out by k_decimal_text, and
 * pieces strung together by joined. The tests view the finished texts as string_view and compare
 * them with literals.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>

#include "text/composed.h"

namespace quillet::text {
namespace {

constexpr std::uint64_t k_most = std::numeric_limits<std::uint64_t>::max();

TEST(DecimalText, WritesEveryDigitAndNoLeadingZero) {
    for (auto [text, expected] : {std::pair<std::string_view, std::string_view>{k_decimal_text<0>, "0"},
                                  {k_decimal_text<7>, "7"},
                                  {k_decimal_text<9>, "9"},
                                  {k_decimal_text<10>, "10"},
                                  {k_decimal_text<191>, "191"},
                                  {k_decimal_text<65535>, "65535"},
                                  {k_decimal_text<1000000>, "1000000"},
                                  {k_decimal_text<k_most>, "18446744073709551615"}}) {
        EXPECT_EQ(text, expected);
    }
}

// Being constexpr, this stops compiling if joined can't run at compile time. It mixes an empty
// literal, numbers and a nested joined result.
constexpr auto k_sentence = joined("", "from ", k_decimal_text<0>, " to ", k_decimal_text<191>, ".", joined("!"));

TEST(Joined, PutsLiteralsAndComposedTextsOneAfterAnotherWithoutTheirTerminatingZeros) {
    EXPECT_EQ(std::string_view(k_sentence), "from 0 to 191.!");
    // The pieces add up as 5 + 1 + 4 + 3 + 1 + 1; the empty literal adds nothing, and a
    // terminating zero left between pieces would spoil the count.
    EXPECT_EQ(std::string_view(k_sentence).size(), 15u);
}

} // namespace
} // namespace quillet::text
