// parse_port: a port that parses prints as the input's digits without its sign
// and leading zeros; a refused text is named unchanged in the error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "transport/port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto port = quillet::transport::parse_port(text);
    if (!port) {
        if (port.error() != "Invalid port number: " + std::string(text)) {
            std::abort();
        }
        return 0;
    }
    std::string_view digits = text;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    if (std::to_string(*port) != digits) {
        std::abort();
    }
    return 0;
}
