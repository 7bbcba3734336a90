// Makes the console refuse escape processing, as an older one does, writes a
// usage error the way quillet writes styled text, then reads the cells back
// from the screen buffer. Run it with standard output on a console, or with
// the argument "stderr" and standard error on one (standard output then a
// pipe, which the writer must leave alone); it reports on the other stream and
// exits 0 when every cell is right.
//
// What must hold: each character where it belongs; the error label red, valid
// pieces green and invalid ones yellow, on the background the console had; no
// underline anywhere; every other piece, bold ones included, in the console's
// own attributes, which are also in force again at the end.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "cli/colour.h"
#include "cli/output.h"
#include "cli/parser.h"
#include "import_patch.h"
#include "text/utf8.h"

namespace {

using quillet::cli::Style;

constexpr WORD k_before = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr WORD k_foreground = 0x07;
constexpr WORD k_background = 0xF0;

int failures = 0;
std::FILE* report = stderr;

void fail(const std::string& what) {
    std::fprintf(report, "FAIL %s\n", what.c_str());
    ++failures;
}

/// The foreground a style must show, or nothing when it keeps the console's own.
WORD wanted_foreground(Style style) {
    switch (style) {
    case Style::error_label: return FOREGROUND_RED;
    case Style::valid: return FOREGROUND_GREEN;
    case Style::invalid: return FOREGROUND_RED | FOREGROUND_GREEN;
    default: return 0;
    }
}

void check_cell(Style style, char16_t wanted, wchar_t shown, WORD attribute, COORD at) {
    std::string where = "at " + std::to_string(at.X) + "," + std::to_string(at.Y);
    if (shown != static_cast<wchar_t>(wanted)) {
        fail(where + ": character " + std::to_string(shown) + " instead of " + std::to_string(wanted));
    }
    if (attribute & COMMON_LVB_UNDERSCORE) {
        fail(where + ": underlined");
    }
    WORD colour = wanted_foreground(style);
    if (colour == 0 && attribute != k_before) {
        fail(where + ": attribute " + std::to_string(attribute) + " instead of the console's own");
    }
    if (colour != 0 &&
        ((attribute & k_foreground) != colour || (attribute & k_background) != (k_before & k_background))) {
        fail(where + ": attribute " + std::to_string(attribute) + " for colour " + std::to_string(colour));
    }
}

/// An older console's answer to a request for virtual-terminal processing.
BOOL WINAPI refused_set_console_mode(HANDLE, DWORD) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // namespace

int main(int argc, char** argv) {
    const bool on_error = argc > 1 && std::strcmp(argv[1], "stderr") == 0;
    const auto stream = on_error ? quillet::os::Stream::standard_error : quillet::os::Stream::standard_output;
    report = on_error ? stdout : stderr;
    HANDLE console = ::GetStdHandle(on_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console, &info)) {
        std::fprintf(report, "FAIL the stream written is not a console\n");
        return 1;
    }
    ::SetConsoleTextAttribute(console, k_before);
    const COORD start = info.dwCursorPosition;

    std::vector<std::string> arguments{"quillet", "-s", "--hlep", "x"};
    auto outcome = quillet::cli::parse_command_line(arguments);
    const auto& text = std::get<quillet::cli::ParserExit>(outcome).text;
    {
        // Colour as a console with no TERM gets it; the refusal makes it a legacy one.
        for (const auto& variable : quillet::cli::k_colour_variables) {
            const std::wstring name(variable.name.begin(), variable.name.end()); // the names are ASCII
            ::SetEnvironmentVariableW(name.c_str(), nullptr);
        }
        quillet::testing::ImportPatch mode_call("kernel32.dll", "SetConsoleMode",
                                                reinterpret_cast<void*>(&refused_set_console_mode));
        quillet::cli::write_styled(stream, text);
    }

    COORD at = start;
    int colours_seen = 0;
    for (const auto& span : text.spans()) {
        colours_seen += wanted_foreground(span.style) != 0;
        for (char16_t unit : quillet::text::utf8_to_utf16(span.text)) {
            if (unit == u'\n') {
                at = COORD{0, static_cast<SHORT>(at.Y + 1)};
                continue;
            }
            wchar_t shown = 0;
            WORD attribute = 0;
            DWORD read = 0;
            ::ReadConsoleOutputCharacterW(console, &shown, 1, at, &read);
            ::ReadConsoleOutputAttribute(console, &attribute, 1, at, &read);
            check_cell(span.style, unit, shown, attribute, at);
            ++at.X;
        }
    }
    if (colours_seen < 3) {
        fail("the text holds too few coloured pieces to tell anything");
    }
    ::GetConsoleScreenBufferInfo(console, &info);
    if (info.wAttributes != k_before) {
        fail("the console's attributes are not restored at the end: " + std::to_string(info.wAttributes));
    }
    std::fprintf(report, failures ? "%d cells wrong\n" : "every cell right\n", failures);
    return failures ? 1 : 0;
}
