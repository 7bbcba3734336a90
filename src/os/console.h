#pragma once

#include <span>
#include <string_view>

namespace quillet::os {

enum class Stream { standard_output, standard_error };

/// Writes UTF-8 text to a stream in one piece, unbuffered, so each line is on
/// its stream by the time this returns. A stream that cannot be written is
/// ignored: the rest of the text is dropped and the run goes on.
void write_text(Stream stream, std::string_view utf8);

/// What a stream is, for the choice of how styled text reaches it.
enum class StreamKind {
    not_a_terminal, ///< a file, a pipe, a device
    terminal,       ///< takes escape sequences: a pseudo-terminal, or a console that took the switch below
    legacy_console, ///< a console window that refused escape processing
};

/// What `stream` is. A console window is first switched, on both of its
/// handles, to virtual-terminal processing, which stays on: it is a terminal
/// when that took effect for `stream`, a legacy console otherwise.
StreamKind stream_kind(Stream stream);

/// The three colours a console can show without escape sequences.
enum class ConsoleColour { none, red, green, yellow };

struct ColouredPiece {
    ConsoleColour colour;
    std::string_view text;
};

/// Writes the pieces to a console through text attributes, restoring the
/// attributes the console had before after each coloured piece.
void write_with_console_attributes(Stream stream, std::span<const ColouredPiece> pieces);

} // namespace quillet::os
