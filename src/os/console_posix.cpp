/*
 * Writes text and recognises terminals through POSIX write and isatty. Console attributes have no
 * counterpart here, so coloured pieces go out as bare text.
 */
#include <cerrno>

#include <unistd.h>

#include "os/console.h"

namespace quillet::os {

namespace {

int descriptor(Stream stream) { return stream == Stream::standard_output ? STDOUT_FILENO : STDERR_FILENO; }

} // namespace

void write_text(Stream stream, std::string_view utf8) {
    int fd = descriptor(stream);
    while (!utf8.empty()) {
        ssize_t written = ::write(fd, utf8.data(), utf8.size());
        if (written < 0) {
            // A signal came before any byte was written, so the same text is tried again.
            if (errno == EINTR) {
                continue;
            }
            return; // closed, full or gone: the rest is dropped
        }
        // write may take only part of the text; the loop sends the remainder.
        utf8.remove_prefix(static_cast<std::size_t>(written));
    }
}

StreamKind stream_kind(Stream stream) {
    return ::isatty(descriptor(stream)) == 1 ? StreamKind::terminal : StreamKind::not_a_terminal;
}

void write_with_console_attributes(Stream stream, std::span<const ColouredPiece> pieces) {
    for (const auto& piece : pieces) {
        write_text(stream, piece.text);
    }
}

} // namespace quillet::os
