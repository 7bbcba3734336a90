// Address literals: an IPv4 literal that parses is already in its one
// canonical form, so it prints back as typed; anything else that parses is
// a bracketed IPv6 address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transport/socket_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto literal = quillet::transport::parse_address_literal(text);
    if (!literal) {
        return 0;
    }
    if (const auto* ipv4 = std::get_if<quillet::transport::Ipv4Address>(&*literal)) {
        std::string printed = quillet::transport::to_string(quillet::transport::Ipv4SocketAddress{*ipv4, 0});
        if (printed != std::string(text) + ":0") {
            std::abort();
        }
    } else if (!text.starts_with('[') || !text.ends_with(']')) {
        std::abort();
    }
    return 0;
}
