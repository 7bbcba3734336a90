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

/// For a console that refused escape processing: the error label red, valid
/// pieces green, invalid ones yellow; bold and underline are dropped.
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
    switch (choose_rendering(os::environment_variable, [stream] { return os::stream_kind(stream); })) {
    case Rendering::plain: os::write_text(stream, text.to_plain()); return;
    case Rendering::escapes: os::write_text(stream, text.to_sgr()); return;
    case Rendering::console_attributes: write_with_attributes(stream, text); return;
    }
}

} // namespace quillet::cli
