// parse_priority: a priority that parses is at most 191.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "syslog/priority.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto priority = quillet::syslog::parse_priority(text);
    // 191 is the highest facility, 23, times 8 plus the highest severity, 7.
    if (priority && *priority > 191) {
        std::abort();
    }
    // A refusal must say something, whatever its wording.
    if (!priority && priority.error().empty()) {
        std::abort();
    }
    return 0;
}
