#pragma once

#include <span>
#include <string_view>

namespace quillet::os {

enum class Stream { standard_output, standard_error };

/// Writes UTF-8 text to a stream in one piece, unbuffered, so each line is on
/// its stream by the time this returns. A stream that cannot be written is
/// ignored: the rest of the text is dropped and the run goes on.
void write_text(Stream stream, std::string_view utf8);

/// A console window, or a terminal emulator's pseudo-terminal.
bool is_terminal(Stream stream);

/// A native console window that takes console API calls (never on POSIX).
bool is_console(Stream stream);

/// Switches both console handles to virtual-terminal processing, so the console
/// interprets escape sequences. True when it took effect for `stream`.
bool enable_virtual_terminal(Stream stream);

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
