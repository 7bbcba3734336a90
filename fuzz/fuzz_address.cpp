// Socket-address literals: the address of an IPv4 literal that parses is already
// in its one canonical form, so it prints back as typed; the port digits may
// carry leading zeros and only their value must match.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transport/socket_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto literal = quillet::transport::parse_socket_address_literal(text);
    if (!literal) {
        return 0;
    }
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        std::abort();
    }
    if (const auto* ipv4 = std::get_if<quillet::transport::Ipv4SocketAddress>(&*literal)) {
        std::string printed = quillet::transport::to_string(*ipv4);
        std::string_view typed_port = text.substr(colon + 1);
        while (typed_port.size() > 1 && typed_port.front() == '0') {
            typed_port.remove_prefix(1);
        }
        if (printed.substr(0, printed.rfind(':')) != text.substr(0, colon) ||
            printed.substr(printed.rfind(':') + 1) != typed_port) {
            std::abort();
        }
    } else if (!text.starts_with('[')) {
        std::abort();
    }
    return 0;
}
