// Starts a program the way the black-box tests cannot from the Linux side:
//
//   launch console CP REPORT PROGRAM ARGS...
//                                        sets the console's code pages to CP and
//                                        turns virtual-terminal processing off,
//                                        runs PROGRAM on that console, then
//                                        writes to the file REPORT which of our
//                                        console streams have it on again
//   launch pipes OUT ERR PROGRAM ARGS... runs PROGRAM with standard output and
//                                        standard error on named pipes called
//                                        \\.\pipe\OUT and \\.\pipe\ERR ("-" for
//                                        our own stream), and copies what comes
//                                        through them to our own streams
//   launch line PROGRAM TAIL             runs PROGRAM on our own streams with the
//                                        command line "PROGRAM" then TAIL as it
//                                        stands, each {XXXX} in TAIL one UTF-16
//                                        unit in hexadecimal: a tab or a lone
//                                        surrogate no argument list can carry
//   launch setting PROGRAM NAME          prints the value of the manifest setting
//                                        NAME (activeCodePage and the like) that
//                                        the system reads from PROGRAM's manifest
//
// Exits with the program's status, or 120 and a line on standard error when
// the launch itself fails or the program outlives QUILLET_LAUNCH_BOUND seconds.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "command_line_quoting.h"

namespace {

constexpr int k_launch_failed = 120;
constexpr DWORD k_pipe_retry_ms = 100;
constexpr DWORD k_pipe_wait_without_bound_ms = 60 * 1000;

int fail(const char* what) {
    std::fprintf(stderr, "launch: %s failed, error %lu\n", what, ::GetLastError());
    return k_launch_failed;
}

std::wstring command_line(int argc, wchar_t** argv, int first) {
    std::wstring line;
    for (int i = first; i < argc; ++i) {
        line += (i == first ? L"" : L" ") + quillet::testing::quoted_argument(std::wstring(argv[i]));
    }
    return line;
}

/// How long the program may run before it counts as hung: QUILLET_LAUNCH_BOUND
/// seconds, which the tests set, or for ever.
DWORD run_bound_ms() {
    wchar_t seconds[16] = {};
    DWORD length = ::GetEnvironmentVariableW(L"QUILLET_LAUNCH_BOUND", seconds, std::size(seconds));
    if (length == 0 || length >= std::size(seconds)) {
        return INFINITE;
    }
    return static_cast<DWORD>(std::wcstoul(seconds, nullptr, 10)) * 1000;
}

/// How long to wait for a pipe name that a launch beside us holds: it holds the
/// name while its program runs, which is at most the bound a program gets, so
/// the wait stretches with that bound; a minute when the program may run for ever.
DWORD pipe_wait_bound_ms() {
    DWORD bound = run_bound_ms();
    return bound == INFINITE ? k_pipe_wait_without_bound_ms : bound;
}

int run(std::wstring line, STARTUPINFOW& startup, bool inherit, const wchar_t* program = nullptr) {
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program, line.data(), nullptr, nullptr, inherit, 0, nullptr, nullptr, &startup, &process)) {
        return fail("CreateProcessW");
    }
    ::CloseHandle(process.hThread);
    DWORD bound = run_bound_ms();
    if (::WaitForSingleObject(process.hProcess, bound) == WAIT_TIMEOUT) {
        // A hang names itself here, before the test's own bound ends this launch.
        ::TerminateProcess(process.hProcess, k_launch_failed);
        ::CloseHandle(process.hProcess);
        std::fprintf(stderr, "launch: hung: %ls had not ended after %lu s and was ended\n", line.c_str(), bound / 1000);
        return k_launch_failed;
    }
    DWORD status = k_launch_failed;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

constexpr DWORD k_console_streams[] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

int on_console(int argc, wchar_t** argv) {
    UINT code_page = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10));
    if (!::SetConsoleOutputCP(code_page) || !::SetConsoleCP(code_page)) {
        return fail("SetConsoleOutputCP");
    }
    if (::GetConsoleOutputCP() != code_page) {
        std::fprintf(stderr, "launch: the console kept code page %u\n", ::GetConsoleOutputCP());
        return k_launch_failed;
    }
    for (DWORD stream : k_console_streams) {
        DWORD mode = 0;
        HANDLE handle = ::GetStdHandle(stream);
        if (::GetConsoleMode(handle, &mode)) {
            ::SetConsoleMode(handle, mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_PROCESSING});
        }
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    int status = run(command_line(argc, argv, 4), startup, false);

    std::string report;
    for (DWORD stream : k_console_streams) {
        DWORD mode = 0;
        if (::GetConsoleMode(::GetStdHandle(stream), &mode)) {
            report += stream == STD_OUTPUT_HANDLE ? "stdout" : "stderr";
            report += mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING ? " vt on\n" : " vt off\n";
        }
    }
    HANDLE file = ::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE ||
        !::WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr)) {
        return fail("writing the report");
    }
    ::CloseHandle(file);
    return status;
}

struct Pipe {
    HANDLE server = INVALID_HANDLE_VALUE;
    HANDLE client = INVALID_HANDLE_VALUE;
};

/// A named pipe the child writes into; "-" hands it our own stream instead.
bool open_pipe(const wchar_t* name, DWORD own_stream, Pipe& pipe) {
    if (std::wcscmp(name, L"-") == 0) {
        pipe.client = ::GetStdHandle(own_stream);
        return ::SetHandleInformation(pipe.client, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0;
    }
    std::wstring path = std::wstring(L"\\\\.\\pipe\\") + name;
    // The name is the test's input, so it cannot be made unique: a launch
    // beside us that holds the same name has it for a second or two; wait
    // for it, a bounded time.
    const ULONGLONG give_up_at = ::GetTickCount64() + pipe_wait_bound_ms();
    for (;;) {
        pipe.server = ::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
        DWORD error = ::GetLastError();
        if (pipe.server != INVALID_HANDLE_VALUE || (error != ERROR_PIPE_BUSY && error != ERROR_ACCESS_DENIED) ||
            ::GetTickCount64() >= give_up_at) {
            break;
        }
        ::Sleep(k_pipe_retry_ms);
    }
    if (pipe.server == INVALID_HANDLE_VALUE) {
        return false;
    }
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    pipe.client = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    return pipe.client != INVALID_HANDLE_VALUE;
}

/// Copies what the child wrote; the child has ended, so the pipe holds all of
/// it, and the end is the broken pipe of a writer gone. Anything else is a
/// failed launch, never text quietly cut short.
bool drain(Pipe& pipe, DWORD own_stream) {
    if (pipe.server == INVALID_HANDLE_VALUE) {
        return true;
    }
    ::CloseHandle(pipe.client);
    char buffer[4096];
    DWORD got = 0;
    bool whole = true;
    while (whole && ::ReadFile(pipe.server, buffer, sizeof buffer, &got, nullptr)) {
        for (DWORD done = 0, written = 0; whole && done < got; done += written) {
            whole = ::WriteFile(::GetStdHandle(own_stream), buffer + done, got - done, &written, nullptr) && written;
        }
    }
    whole = whole && ::GetLastError() == ERROR_BROKEN_PIPE;
    ::CloseHandle(pipe.server);
    return whole;
}

int with_pipes(int argc, wchar_t** argv) {
    Pipe out, err;
    if (!open_pipe(argv[2], STD_OUTPUT_HANDLE, out) || !open_pipe(argv[3], STD_ERROR_HANDLE, err)) {
        return fail("creating the pipes");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out.client;
    startup.hStdError = err.client;
    // The pipes are sized well above what the program writes, so it never
    // waits for a reader.
    int status = run(command_line(argc, argv, 4), startup, true);
    if (!drain(out, STD_OUTPUT_HANDLE) || !drain(err, STD_ERROR_HANDLE)) {
        return fail("copying what the pipes carried");
    }
    return status;
}

/// TAIL with each {XXXX} turned into the UTF-16 unit it names.
std::wstring unescaped(std::wstring_view tail) {
    std::wstring out;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] == L'{' && i + 5 < tail.size() && tail[i + 5] == L'}') {
            out += static_cast<wchar_t>(std::wcstoul(std::wstring(tail.substr(i + 1, 4)).c_str(), nullptr, 16));
            i += 5;
        } else {
            out += tail[i];
        }
    }
    return out;
}

int with_command_line(const wchar_t* program, const wchar_t* tail) {
    Pipe out, err;
    if (!open_pipe(L"-", STD_OUTPUT_HANDLE, out) || !open_pipe(L"-", STD_ERROR_HANDLE, err)) {
        return fail("handing over our streams");
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.client;
    startup.hStdError = err.client;
    return run(L"\"" + std::wstring(program) + L"\"" + unescaped(tail), startup, true, program);
}

/// Reads a setting the way the loader does when it starts the program.
int manifest_setting(const wchar_t* program, const wchar_t* name) {
    ACTCTXW request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program;
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = ::CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) {
        return fail("CreateActCtxW");
    }
    wchar_t value[256] = {};
    SIZE_T size = 0;
    BOOL found = ::QueryActCtxSettingsW(0, context, L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", name,
                                        value, std::size(value) - 1, &size);
    ::ReleaseActCtx(context);
    if (!found) {
        return fail("QueryActCtxSettingsW");
    }
    std::printf("%ls\n", value);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 5 && std::wcscmp(argv[1], L"console") == 0) {
        return on_console(argc, argv);
    }
    if (argc >= 5 && std::wcscmp(argv[1], L"pipes") == 0) {
        return with_pipes(argc, argv);
    }
    if (argc == 4 && std::wcscmp(argv[1], L"line") == 0) {
        return with_command_line(argv[2], argv[3]);
    }
    if (argc == 4 && std::wcscmp(argv[1], L"setting") == 0) {
        return manifest_setting(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: launch console CP REPORT PROGRAM ARGS... | launch pipes OUT ERR PROGRAM ARGS... | "
                         "launch line PROGRAM TAIL | launch setting PROGRAM NAME\n");
    return k_launch_failed;
}
