#include "cli/output.h"

#include <vector>

#include "cli/colour.h"
#include "os/system.h"

namespace quillet::cli {

namespace {

os::ConsoleColour console_colour(Style style) {
    switch (style) {
    case Style::error_label: return os::ConsoleColour::red;
    case Style::valid: return os::ConsoleColour::green;
    case Style::invalid: return os::ConsoleColour::yellow;
    default: return os::ConsoleColour::none;
    }
}

void write_with_attributes(os::Stream stream, const StyledText& text) {
    std::vector<os::ColouredPiece> pieces;
    pieces.reserve(text.spans().size());
    for (const auto& span : text.spans()) {
        pieces.push_back({console_colour(span.style), span.text});
    }
    os::write_with_console_attributes(stream, pieces);
}

} // namespace

void write_styled(os::Stream stream, const StyledText& text) {
    if (!colour_enabled(os::environment_variable, os::is_terminal(stream))) {
        os::write_text(stream, text.to_plain());
        return;
    }
    if (os::is_console(stream) && !os::enable_virtual_terminal(stream)) {
        auto term = os::environment_variable("TERM");
        if (!term || term == "dumb" || term == "cygwin") {
            write_with_attributes(stream, text);
            return;
        }
    }
    os::write_text(stream, text.to_sgr());
}

} // namespace quillet::cli
