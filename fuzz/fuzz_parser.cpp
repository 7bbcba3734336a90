// The command-line parser: any arguments give Options with at least one word,
// or a text to write with a status of 0 or 2.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NUL bytes separate the arguments, as they do in a process's argument block.
    std::vector<std::string> arguments{"quillet"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(current);

    auto outcome = quillet::cli::parse_command_line(arguments);
    if (const auto* options = std::get_if<quillet::cli::Options>(&outcome)) {
        if (options->message.empty()) {
            std::abort();
        }
    } else {
        const auto& exit = std::get<quillet::cli::ParserExit>(outcome);
        std::string text = exit.text.to_plain();
        if ((exit.status != 0 && exit.status != 2) || text.empty() || text.back() != '\n') {
            std::abort();
        }
        (void)exit.text.to_sgr();
    }
    return 0;
}
