/*
 * Checks that parse_port reads 0 to 65535, with an optional plus and leading zeros, and otherwise
 * returns an error that repeats the input unchanged.
 */
#include <gtest/gtest.h>

#include "transport/port.h"

namespace quillet::transport {
namespace {

TEST(ParsePort, AcceptsUnsignedSixteenBitNumbers) {
    for (auto [text, port] : std::vector<std::pair<std::string, int>>{
             {"514", 514}, {"+514", 514}, {"00514", 514}, {"0000000514", 514}, {"0", 0}, {"65535", 65535}}) {
        EXPECT_EQ(parse_port(text), port) << text;
    }
}

// The two longest-range texts marked with powers of two would turn into port 514 if the number
// were allowed to wrap before its range is checked.
TEST(ParsePort, RefusesAnythingElseNamingTheTextAsTyped) {
    for (std::string text :
         {"", "+", "-", "-514", " 514", "514 ", "5 14", "65536", "99999", "0x10", "++514", "+-1", "\xd9\xa5",
          "99999999999999999999", "4294967810" /* 2^32 + 514 */, "18446744073709552130" /* 2^64 + 514 */}) {
        EXPECT_EQ(parse_port(text), std::unexpected("Invalid port number: " + text)) << text;
    }
}

} // namespace
} // namespace quillet::transport
