/*
 * Writes UTF-8 text to the Windows standard streams and finds out what each stream is. write_text
 * looks the handle up on each call and sends consoles UTF-16 and everything else raw bytes.
 * stream_kind tells consoles, terminal pipes and other targets apart, and switches consoles to
 * escape processing as it does so. Consoles that refuse the switch can still show colour through
 * write_with_console_attributes.
 */
#include <windows.h>

#include <string>

#include "os/console.h"
#include "os/windows_text.h"
#include "os/windows_write_limits.h"
#include "text/utf8.h"

namespace quillet::os {

namespace {

HANDLE handle_of(Stream stream) {
    return ::GetStdHandle(stream == Stream::standard_output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// GetStdHandle gives null when the process has no such stream and INVALID_HANDLE_VALUE when the
// call fails.
bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// GetConsoleMode succeeds only on console handles, so its success is the test and the mode itself
// is not used.
bool is_console_handle(HANDLE handle) {
    DWORD mode = 0;
    return usable(handle) && ::GetConsoleMode(handle, &mode) != 0;
}

/// A console takes the text as UTF-16, so it shows intact whatever the code page.
void write_to_console(HANDLE handle, std::string_view utf8) {
    std::u16string wide = text::utf8_to_utf16(utf8);
    const wchar_t* data = reinterpret_cast<const wchar_t*>(wide.data());
    std::size_t left = wide.size();
    while (left > 0) {
        DWORD chunk = static_cast<DWORD>(left < k_most_console_units_a_write ? left : k_most_console_units_a_write);
        // A chunk that would end in a high surrogate leaves it for the next call, together with
        // its low half. The last chunk is exempt, since nothing follows it.
        if (chunk < left && data[chunk - 1] >= 0xD800 && data[chunk - 1] <= 0xDBFF) {
            --chunk; // keep a surrogate pair within one call
        }
        DWORD written = 0;
        // Zero units written counts as failure; otherwise `left` would never shrink and the loop
        // would not end.
        if (!::WriteConsoleW(handle, data, chunk, &written, nullptr) || written == 0) {
            return;
        }
        data += written;
        left -= written;
    }
}

/// Files and pipes get the UTF-8 bytes unchanged: no code page, no carriage returns.
void write_to_file(HANDLE handle, std::string_view utf8) {
    while (!utf8.empty()) {
        DWORD chunk =
            static_cast<DWORD>(utf8.size() < k_most_file_bytes_a_write ? utf8.size() : k_most_file_bytes_a_write);
        DWORD written = 0;
        if (!::WriteFile(handle, utf8.data(), chunk, &written, nullptr) || written == 0) {
            return;
        }
        utf8.remove_prefix(written);
    }
}

// MSYS and Cygwin terminals can appear to a Windows program as named pipes, which fail the console
// test, so the pipe's name has to tell them from ordinary pipes.
bool is_pty_pipe(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_PIPE) {
        return false;
    }
    // FILE_NAME_INFO holds a length, then the name; MAX_PATH units are enough for a pty name.
    alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(WCHAR)];
    auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer);
    if (!::GetFileInformationByHandleEx(handle, FileNameInfo, info, sizeof buffer)) {
        return false;
    }
    // FileNameLength counts bytes and the name need not end in a null, so the length is converted:
    // 40 bytes are 20 units.
    std::u16string_view name(reinterpret_cast<const char16_t*>(info->FileName), info->FileNameLength / sizeof(WCHAR));
    return is_msys_or_cygwin_pty_name(name);
}

/// Switches both console handles to virtual-terminal processing; true when it
/// took effect for `stream`.
bool switch_to_virtual_terminal(Stream stream) {
    bool enabled_for_stream = false;
    for (Stream each : {Stream::standard_output, Stream::standard_error}) {
        HANDLE handle = handle_of(each);
        DWORD mode = 0;
        // The current mode is read first so that the new flag is added to it and the other mode
        // bits stay as they were.
        bool enabled = usable(handle) && ::GetConsoleMode(handle, &mode) &&
                       ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
        if (each == stream) {
            enabled_for_stream = enabled;
        }
    }
    return enabled_for_stream;
}

WORD attribute_of(ConsoleColour colour) {
    switch (colour) {
    case ConsoleColour::red: return FOREGROUND_RED | FOREGROUND_INTENSITY;
    case ConsoleColour::green: return FOREGROUND_GREEN | FOREGROUND_INTENSITY;
    case ConsoleColour::yellow: return FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
    case ConsoleColour::none: break;
    }
    // No foreground bits, which would be black text; the caller writes uncoloured pieces without
    // coming here.
    return 0;
}

} // namespace

void write_text(Stream stream, std::string_view utf8) {
    HANDLE handle = handle_of(stream);
    if (!usable(handle)) {
        return;
    }
    if (is_console_handle(handle)) {
        write_to_console(handle, utf8);
    } else {
        write_to_file(handle, utf8);
    }
}

StreamKind stream_kind(Stream stream) {
    HANDLE handle = handle_of(stream);
    if (!usable(handle)) {
        return StreamKind::not_a_terminal;
    }
    // Asking about a console changes it, so styled text with escapes should be written after this
    // call, not before.
    if (is_console_handle(handle)) {
        return switch_to_virtual_terminal(stream) ? StreamKind::terminal : StreamKind::legacy_console;
    }
    return is_pty_pipe(handle) ? StreamKind::terminal : StreamKind::not_a_terminal;
}

void write_with_console_attributes(Stream stream, std::span<const ColouredPiece> pieces) {
    HANDLE handle = handle_of(stream);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The attributes to restore cannot be read without a screen buffer, so the pieces then go out
    // uncoloured.
    if (!usable(handle) || !::GetConsoleScreenBufferInfo(handle, &info)) {
        for (const auto& piece : pieces) {
            write_text(stream, piece.text);
        }
        return;
    }
    const WORD saved = info.wAttributes;
    // The low four bits are the foreground, the next four the background. A saved 0x1F keeps 0x10,
    // and bright red, 0x0C, makes it 0x1C: red on the same blue.
    const WORD background = saved & 0xF0;
    for (const auto& piece : pieces) {
        if (piece.colour == ConsoleColour::none) {
            write_to_console(handle, piece.text);
            continue;
        }
        ::SetConsoleTextAttribute(handle, background | attribute_of(piece.colour));
        write_to_console(handle, piece.text);
        ::SetConsoleTextAttribute(handle, saved);
    }
}

} // namespace quillet::os
