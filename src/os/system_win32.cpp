/*
 * Gives the program its arguments, environment, clock, host name and error texts from the wide
 * Windows calls, converted to UTF-8. Arguments keep lone surrogates so that the parser can refuse
 * them, while environment values and the host name have them replaced. The text calls report sizes
 * with or without the terminating zero depending on their outcome, which the buffer handling here
 * relies on.
 */
#include <windows.h>

#include <string>

#include "os/system.h"
#include "os/windows_text.h"
#include "os/windows_time.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace quillet::os {

namespace {

constexpr DWORD k_ntstatus_bit = 0x10000000;
constexpr DWORD k_message_buffer_units = 2048;

/// The system's message for a code, or the reason there is none.
std::string message_for(int code) {
    // No insert values are passed, so placeholders such as %1 must stay as plain text.
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD lookup = static_cast<DWORD>(code);
    HMODULE module = nullptr;
    // A code with this bit set is looked up in NTDLL's own message table, under the number without
    // the bit: 0xD0000022 is sought as 0xC0000022. The caller still prints the code it was given.
    if (lookup & k_ntstatus_bit) {
        module = ::GetModuleHandleW(L"NTDLL.DLL");
        if (module != nullptr) {
            flags |= FORMAT_MESSAGE_FROM_HMODULE;
            lookup &= ~k_ntstatus_bit;
        }
    }
    wchar_t buffer[k_message_buffer_units];
    DWORD length = ::FormatMessageW(flags, module, lookup, 0, buffer, k_message_buffer_units, nullptr);
    if (length == 0) {
        return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
               std::to_string(::GetLastError()) + ")";
    }
    // System messages usually end in a line break, which would split the text from the error code
    // put after it.
    std::u16string_view message =
        text::trim_trailing_white_space(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
    std::string utf8 = text::utf16_to_utf8_keeping_surrogates(message);
    if (!text::is_valid_utf8(utf8)) {
        return "OS Error " + std::to_string(code) + " (FormatMessageW() returned invalid UTF-16)";
    }
    return utf8;
}

const wchar_t* as_wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

} // namespace

void prepare_process() {}

// The wide command line is split afresh because the narrow arguments may already have lost
// characters to the code page.
std::vector<std::string> process_arguments(int, char**) {
    const auto* line = reinterpret_cast<const char16_t*>(::GetCommandLineW());
    std::vector<std::string> arguments;
    for (const auto& argument : split_command_line(line ? std::u16string_view(line) : std::u16string_view())) {
        // A lone surrogate stays invalid UTF-8, which the parser refuses.
        arguments.push_back(text::utf16_to_utf8_keeping_surrogates(argument));
    }
    return arguments;
}

std::optional<std::string> environment_variable(std::string_view name) {
    const std::u16string wide_name = text::utf8_to_utf16(name);
    std::u16string value(64, u'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD length = ::GetEnvironmentVariableW(as_wide(wide_name), reinterpret_cast<wchar_t*>(value.data()),
                                                 static_cast<DWORD>(value.size()));
        // Zero stands for both an unset variable and an empty one. Clearing the last error before
        // the call keeps a stale code from making an empty value look unset.
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        // On success the length leaves out the terminating zero, so it is below the buffer's size.
        // A value of 64 units first returns 65, then 64 once the buffer holds 65. The loop also
        // copes with a value that grows between calls.
        if (length < value.size()) {
            value.resize(length);
            return text::utf16_to_utf8_replacing(value);
        }
        value.resize(length); // too small: length is the size needed, its terminating zero included
    }
}

std::chrono::sys_time<std::chrono::nanoseconds> utc_now() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(unix_time_from_filetime(ticks));
}

std::optional<std::string> host_name() {
    // The DNS host name, without its domain; on a cluster node, the node's own name.
    // The first call only learns the size, its terminating zero included.
    DWORD size = 0;
    ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    if (size == 0) {
        return std::nullopt;
    }
    std::u16string name(size, u'\0');
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, reinterpret_cast<wchar_t*>(name.data()), &size)) {
        return std::nullopt;
    }
    // After success the size no longer counts the zero: a five-letter name goes from 6 to 5.
    name.resize(size < name.size() ? size : name.size());
    return text::utf16_to_utf8_replacing(name);
}

std::string system_error_text(int code) { return detail::with_error_code(message_for(code), code); }

} // namespace quillet::os
