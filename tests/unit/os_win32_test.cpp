// Runs only in the Windows build: the real system calls behind the OS layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <winsock2.h>

#include <windows.h>

#include "import_patch.h"
#include "os/console.h"
#include "os/socket.h"
#include "os/system.h"
#include "os/windows_write_limits.h"
#include "text/utf8.h"

namespace quillet::os {
namespace {

using quillet::testing::ImportPatch;

TEST(SystemErrorText, NamesTheMessageAndTheCode) {
    std::string text = system_error_text(10040);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\S.* \(os error 10040\))"))) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(SystemErrorText, FallsBackForAnUnknownCode) {
    // 317: ERROR_MR_MID_NOT_FOUND, the lookup's own error.
    EXPECT_EQ(system_error_text(0x2FFFFFFF),
              "OS Error 805306367 (FormatMessageW() returned error 317) (os error 805306367)");
}

/// The system's message of a code, without the " (os error N)" that follows it.
std::string message_of(int code) {
    const std::string text = system_error_text(code);
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    EXPECT_TRUE(text.ends_with(suffix)) << text;
    return text.substr(0, text.size() - suffix.size());
}

/// A system message table whose text holds a lone surrogate.
DWORD WINAPI message_with_a_lone_surrogate(DWORD, LPCVOID, DWORD, DWORD, LPWSTR buffer, DWORD size, va_list*) {
    const wchar_t text[] = L"Access \xD800"
                           L"denied.";
    const DWORD length = static_cast<DWORD>(std::size(text) - 1);
    if (size <= length) {
        return 0;
    }
    std::memcpy(buffer, text, sizeof(text));
    return length;
}

TEST(SystemErrorText, SaysSoWhenTheSystemsMessageIsNotValidText) {
    ImportPatch format_call("kernel32.dll", "FormatMessageW", reinterpret_cast<void*>(&message_with_a_lone_surrogate));
    EXPECT_EQ(system_error_text(5), "OS Error 5 (FormatMessageW() returned invalid UTF-16) (os error 5)");
}

TEST(SystemErrorText, LooksUpACodeWithTheNtBitWithoutIt) {
    // Two neighbours with messages of their own, so that a wrong bit shows.
    ASSERT_NE(message_of(4), message_of(5));
    for (int code : {4, 5}) {
        EXPECT_FALSE(message_of(code).starts_with("OS Error")) << code;
        EXPECT_EQ(message_of(0x10000000 | code), message_of(code)) << code;
    }
}

TEST(Clock, IsAfterTheEpochAndNearTheSystemClock) {
    auto now = utc_now();
    auto reference = std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(now - reference), std::chrono::seconds{5});
}

TEST(HostName, IsNotEmpty) {
    auto name = host_name();
    ASSERT_TRUE(name.has_value());
    EXPECT_FALSE(name->empty());
}

/// A computer whose DNS host name holds a lone surrogate.
BOOL WINAPI name_with_a_lone_surrogate(COMPUTER_NAME_FORMAT, LPWSTR buffer, LPDWORD size) {
    const wchar_t name[] = L"pc\xDC00x";
    const DWORD length = static_cast<DWORD>(std::size(name) - 1);
    if (buffer == nullptr || *size <= length) {
        *size = length + 1;
        ::SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    std::memcpy(buffer, name, sizeof(name));
    *size = length;
    return TRUE;
}

TEST(HostName, ALoneSurrogateBecomesTheReplacementCharacter) {
    ImportPatch name_call("kernel32.dll", "GetComputerNameExW", reinterpret_cast<void*>(&name_with_a_lone_surrogate));
    EXPECT_EQ(host_name(), std::optional<std::string>("pc\xEF\xBF\xBDx"));
}

/// A sockets library that predates WSA_FLAG_NO_HANDLE_INHERIT, as the patched
/// imports below make it look.
struct OldSystem {
    int refusal;                            ///< the code for a call that asks for the flag
    int second_refusal = 0;                 ///< the code for the call without it; 0: it succeeds
    DWORD inheritance_error = 0;            ///< SetHandleInformation fails with this; 0: it works
    std::vector<DWORD> socket_flags{};      ///< the flags of each WSASocketW call
    std::vector<int> socket_kinds{};        ///< family * 100 + type of each WSASocketW call
    std::vector<SOCKET> closed{};           ///< each socket handed to closesocket
    std::vector<SOCKET> made_uninherited{}; ///< each handle whose inheritance was cleared
};

using WsaSocketW = SOCKET(WSAAPI*)(int, int, int, LPWSAPROTOCOL_INFOW, GROUP, DWORD);
using SetHandleInformationFunction = BOOL(WINAPI*)(HANDLE, DWORD, DWORD);
using CloseSocket = int(WSAAPI*)(SOCKET);
WsaSocketW g_real_wsa_socket = nullptr;
SetHandleInformationFunction g_real_set_handle_information = nullptr;
CloseSocket g_real_close_socket = nullptr;

OldSystem* g_old_system = nullptr;

SOCKET WSAAPI old_wsa_socket(int family, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP group, DWORD flags) {
    g_old_system->socket_flags.push_back(flags);
    g_old_system->socket_kinds.push_back(family * 100 + type);
    const int refusal = (flags & WSA_FLAG_NO_HANDLE_INHERIT) ? g_old_system->refusal : g_old_system->second_refusal;
    if (refusal != 0) {
        ::WSASetLastError(refusal);
        return INVALID_SOCKET;
    }
    return g_real_wsa_socket(family, type, protocol, info, group, flags);
}

BOOL WINAPI old_set_handle_information(HANDLE handle, DWORD mask, DWORD flags) {
    if (g_old_system->inheritance_error != 0) {
        ::SetLastError(g_old_system->inheritance_error);
        return FALSE;
    }
    if (mask == HANDLE_FLAG_INHERIT && flags == 0) {
        g_old_system->made_uninherited.push_back(reinterpret_cast<SOCKET>(handle));
    }
    return g_real_set_handle_information(handle, mask, flags);
}

int WSAAPI recording_close_socket(SOCKET socket) {
    g_old_system->closed.push_back(socket);
    return g_real_close_socket(socket);
}

/// Runs open_udp_socket against the old system described.
std::expected<Socket, std::string> open_on(OldSystem& system) {
    g_old_system = &system;
    ImportPatch socket_call("ws2_32.dll", "WSASocketW", reinterpret_cast<void*>(&old_wsa_socket));
    ImportPatch inheritance_call("kernel32.dll", "SetHandleInformation",
                                 reinterpret_cast<void*>(&old_set_handle_information));
    ImportPatch close_call("ws2_32.dll", "closesocket", reinterpret_cast<void*>(&recording_close_socket));
    g_real_wsa_socket = socket_call.original<WsaSocketW>();
    g_real_set_handle_information = inheritance_call.original<SetHandleInformationFunction>();
    g_real_close_socket = close_call.original<CloseSocket>();
    auto opened = open_udp_socket();
    g_old_system = nullptr;
    return opened;
}

constexpr DWORD k_no_inherit = WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT;
constexpr int k_udp_kind = AF_INET * 100 + SOCK_DGRAM;

TEST(OpenUdpSocket, OnASystemWithoutTheNoInheritFlagClearsInheritanceItself) {
    for (int refusal : {WSAEINVAL, WSAEPROTOTYPE}) {
        OldSystem system{.refusal = refusal};
        auto opened = open_on(system);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(system.socket_flags, (std::vector<DWORD>{k_no_inherit, WSA_FLAG_OVERLAPPED})) << refusal;
        // Both tries ask for an IPv4 datagram socket.
        EXPECT_EQ(system.socket_kinds, (std::vector<int>{k_udp_kind, k_udp_kind})) << refusal;
        EXPECT_EQ(system.made_uninherited, std::vector<SOCKET>{static_cast<SOCKET>(opened->handle)}) << refusal;
        EXPECT_TRUE(system.closed.empty()) << refusal;
        close_socket(*opened);
    }
}

TEST(OpenUdpSocket, ReportsTheCodeOfTheCallThatFailed) {
    // Another refusal is no sign of an old system: it is reported, with no second try.
    OldSystem refused{.refusal = WSAEACCES};
    EXPECT_EQ(open_on(refused), std::unexpected(system_error_text(WSAEACCES)));
    EXPECT_EQ(refused.socket_flags, std::vector<DWORD>{k_no_inherit});

    OldSystem second_refused{.refusal = WSAEINVAL, .second_refusal = WSAENOBUFS};
    EXPECT_EQ(open_on(second_refused), std::unexpected(system_error_text(WSAENOBUFS)));
    EXPECT_EQ(second_refused.socket_flags.size(), 2u);
    EXPECT_TRUE(second_refused.closed.empty());

    // The socket that cannot be made uninheritable is closed, and the reason is
    // the one GetLastError gives.
    OldSystem inheritance_refused{.refusal = WSAEPROTOTYPE, .inheritance_error = ERROR_ACCESS_DENIED};
    EXPECT_EQ(open_on(inheritance_refused), std::unexpected(system_error_text(ERROR_ACCESS_DENIED)));
    EXPECT_EQ(inheritance_refused.closed.size(), 1u);
}

int WSAAPI refused_bind(SOCKET, const sockaddr*, int) {
    ::WSASetLastError(WSAEADDRINUSE);
    return SOCKET_ERROR;
}

TEST(BindToAnyAddress, ReportsARefusedBindWithItsCode) {
    auto opened = open_udp_socket();
    ASSERT_TRUE(opened.has_value()) << opened.error();
    {
        ImportPatch bind_call("ws2_32.dll", "bind", reinterpret_cast<void*>(&refused_bind));
        EXPECT_EQ(bind_to_any_address(*opened), std::unexpected(system_error_text(WSAEADDRINUSE)));
    }
    EXPECT_TRUE(bind_to_any_address(*opened).has_value());
    close_socket(*opened);
}

/// A console or a file, as the patched imports below make standard error: each
/// WriteConsoleW or WriteFile call is recorded and answered as described.
struct FakeWriter {
    DWORD most_per_call = MAXDWORD;      ///< units a call takes at most
    std::size_t failing_call = SIZE_MAX; ///< the call, counted from 0, that fails
    bool takes_nothing = false;          ///< every call succeeds having written nothing
    std::vector<std::size_t> lengths{};  ///< the units each call was handed
    std::vector<std::size_t> starts{};   ///< the units the console calls had shown before each call
    std::u16string shown{};              ///< the UTF-16 units the console calls took, in order
    std::string bytes{};                 ///< the bytes the file calls took, in order
    std::vector<HANDLE> handles{};       ///< the handle each call wrote to
};

FakeWriter* g_fake_writer = nullptr;

BOOL WINAPI fake_get_console_mode(HANDLE, LPDWORD mode) {
    *mode = ENABLE_PROCESSED_OUTPUT;
    return TRUE;
}

/// Records a call handed `length` units and sets how many it took; false for a failed call.
bool accepted(DWORD length, LPDWORD written) {
    FakeWriter& writer = *g_fake_writer;
    writer.lengths.push_back(length);
    *written = 0;
    // A writer that never stops calling would otherwise never let the test end.
    if (writer.lengths.size() > 1000) {
        *written = length;
        return true;
    }
    if (writer.lengths.size() - 1 == writer.failing_call) {
        return false;
    }
    if (!writer.takes_nothing) {
        *written = std::min(length, writer.most_per_call);
    }
    return true;
}

BOOL WINAPI fake_write_console(HANDLE handle, const VOID* buffer, DWORD length, LPDWORD written, LPVOID) {
    g_fake_writer->handles.push_back(handle);
    g_fake_writer->starts.push_back(g_fake_writer->shown.size());
    if (!accepted(length, written)) {
        return FALSE;
    }
    g_fake_writer->shown.append(static_cast<const char16_t*>(buffer), *written);
    return TRUE;
}

BOOL WINAPI fake_write_file(HANDLE, LPCVOID buffer, DWORD length, LPDWORD written, LPOVERLAPPED) {
    if (!accepted(length, written)) {
        return FALSE;
    }
    g_fake_writer->bytes.append(static_cast<const char*>(buffer), *written);
    return TRUE;
}

BOOL WINAPI no_console_mode(HANDLE, LPDWORD) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

/// A console whose screen buffer cannot be read, and the attributes set on it.
BOOL WINAPI unreadable_screen_buffer(HANDLE, PCONSOLE_SCREEN_BUFFER_INFO) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

std::vector<WORD> g_attributes_set;

BOOL WINAPI recording_set_attribute(HANDLE, WORD attribute) {
    g_attributes_set.push_back(attribute);
    return TRUE;
}

/// Runs `write` with standard error as the console described.
template <typename Write> void on_fake_console(FakeWriter& console, Write write) {
    g_fake_writer = &console;
    {
        ImportPatch mode_call("kernel32.dll", "GetConsoleMode", reinterpret_cast<void*>(&fake_get_console_mode));
        ImportPatch write_call("kernel32.dll", "WriteConsoleW", reinterpret_cast<void*>(&fake_write_console));
        ImportPatch buffer_call("kernel32.dll", "GetConsoleScreenBufferInfo",
                                reinterpret_cast<void*>(&unreadable_screen_buffer));
        ImportPatch attribute_call("kernel32.dll", "SetConsoleTextAttribute",
                                   reinterpret_cast<void*>(&recording_set_attribute));
        write();
    }
    g_fake_writer = nullptr;
}

/// Writes `utf8` to standard error as if it were the console described.
void write_to_fake_console(FakeWriter& console, const std::string& utf8) {
    on_fake_console(console, [&] { write_text(Stream::standard_error, utf8); });
}

constexpr std::size_t k_limit = k_most_console_units_a_write;

bool is_high_half(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

/// What a console is shown of a text, however much each call takes: the calls
/// together show the text whole, once and in order; each is handed no more than
/// the limit and never the first half of a pair without its second; and each is
/// handed all the rest of the text, or as much as that allows.
void expect_shown_whole(const FakeWriter& console, const std::u16string& text, const std::string& label) {
    EXPECT_TRUE(console.shown == text) << label << ": " << console.shown.size() << " of " << text.size() << " units";
    ASSERT_EQ(console.starts.size(), console.lengths.size()) << label;
    for (std::size_t call = 0; call < console.lengths.size(); ++call) {
        const std::size_t start = console.starts[call], length = console.lengths[call];
        ASSERT_LT(start, text.size()) << label << ", call " << call << " after the whole text was shown";
        const std::size_t rest = text.size() - start;
        EXPECT_LE(length, k_limit) << label << ", call " << call;
        if (length >= rest) {
            EXPECT_EQ(length, rest) << label << ", call " << call;
            continue;
        }
        EXPECT_FALSE(length > 0 && is_high_half(text[start + length - 1])) << label << ", call " << call;
        EXPECT_TRUE(length == k_limit || (length == k_limit - 1 && is_high_half(text[start + length])))
            << label << ", call " << call << " handed " << length << " units";
    }
}

struct ConsoleText {
    std::size_t leading; ///< that many 'a' first
    std::string rest;    ///< then this UTF-8
};

TEST(ConsoleWrite, ShowsALongTextWholeAndOnceAndNeverSplitsAPair) {
    // U+10000 is D800 DC00 and U+10FFFF is DBFF DFFF in UTF-16: the ends of
    // either half's range. U+D7FF is the last character before them.
    const std::string first_pair = "\xf0\x90\x80\x80", last_pair = "\xf4\x8f\xbf\xbf", before = "\xed\x9f\xbf";
    std::string many_pairs = "b";
    for (std::size_t i = 0; i < k_limit + 1; ++i) {
        many_pairs += first_pair; // after "b", every limit falls between the halves of a pair
    }
    for (const auto& [leading, rest] : {
             // Texts that end just below, at and past the limit.
             ConsoleText{k_limit - 1, ""},
             ConsoleText{k_limit - 1, "b"},
             ConsoleText{k_limit - 1, "bc"},
             ConsoleText{k_limit - 1, "b" + first_pair},
             // A pair that would straddle the limit, or start right after it.
             ConsoleText{k_limit - 1, first_pair + "c"},
             ConsoleText{k_limit - 1, last_pair},
             ConsoleText{k_limit, first_pair},
             // A low half, or a character just below the halves, at the limit.
             ConsoleText{k_limit - 2, first_pair + "c"},
             ConsoleText{k_limit - 1, before + "c"},
             ConsoleText{0, many_pairs},
             ConsoleText{2 * k_limit + 3, "\xc3\xa9"},
         }) {
        const std::string text = std::string(leading, 'a') + rest;
        FakeWriter console;
        write_to_fake_console(console, text);
        expect_shown_whole(console, text::utf8_to_utf16(text),
                           std::to_string(leading) + " + " + std::to_string(rest.size()) + " bytes");
    }
}

TEST(ConsoleWrite, GoesOnFromWhereAShortWriteStopped) {
    const std::string text = std::string(2 * k_limit, 'x') + "\xf0\x9f\x98\x80" + std::string(k_limit, 'y');
    for (DWORD most : {DWORD{1}, DWORD{k_limit / 2 + 1}, DWORD{k_limit - 1}}) {
        FakeWriter console{.most_per_call = most};
        write_to_fake_console(console, text);
        expect_shown_whole(console, text::utf8_to_utf16(text), std::to_string(most) + " units a call");
    }
}

TEST(ConsoleWrite, StopsAtTheFirstCallThatFailsOrWritesNothing) {
    const std::string text(2 * k_limit + k_limit / 2, 'x');
    FakeWriter failing{.failing_call = 1};
    write_to_fake_console(failing, text);
    EXPECT_EQ(failing.lengths.size(), 2u);
    EXPECT_TRUE(failing.shown == std::u16string(k_limit, u'x')) << failing.shown.size();

    FakeWriter taking_nothing{.takes_nothing = true};
    write_to_fake_console(taking_nothing, text);
    EXPECT_EQ(taking_nothing.lengths.size(), 1u);
    EXPECT_TRUE(taking_nothing.shown.empty());
}

/// Writes `utf8` to standard error as if it were the file described.
void write_to_fake_file(FakeWriter& file, const std::string& utf8) {
    g_fake_writer = &file;
    {
        ImportPatch mode_call("kernel32.dll", "GetConsoleMode", reinterpret_cast<void*>(&no_console_mode));
        ImportPatch write_call("kernel32.dll", "WriteFile", reinterpret_cast<void*>(&fake_write_file));
        write_text(Stream::standard_error, utf8);
    }
    g_fake_writer = nullptr;
}

struct FileWriteCase {
    FakeWriter file;
    std::string text;
    std::vector<std::size_t> lengths;
    std::size_t taken; ///< how much of the text reaches the file
};

TEST(FileWrite, GoesOnAfterAShortWriteAndStopsAtOneThatFailsOrTakesNothing) {
    const std::string long_text(2500, 'x');
    for (auto [file, text, lengths, taken] : {
             FileWriteCase{{}, long_text, {2500}, 2500},
             FileWriteCase{{.most_per_call = 1000}, long_text, {2500, 1500, 500}, 2500},
             FileWriteCase{{.most_per_call = 1}, "abc", {3, 2, 1}, 3},
             FileWriteCase{{.most_per_call = 1000, .failing_call = 1}, long_text, {2500, 1500}, 1000},
             FileWriteCase{{.takes_nothing = true}, long_text, {2500}, 0},
         }) {
        write_to_fake_file(file, text);
        EXPECT_EQ(file.lengths, lengths) << text.size() << " bytes, " << file.most_per_call << " a call";
        EXPECT_EQ(file.bytes, text.substr(0, taken)) << text.size() << " bytes, " << file.most_per_call << " a call";
    }
}

TEST(ConsoleAttributes, WithoutTheScreenBufferThePiecesGoOutPlainOnce) {
    const ColouredPiece pieces[] = {
        {ConsoleColour::red, "error:"}, {ConsoleColour::none, " unexpected "}, {ConsoleColour::yellow, "-x"}};
    FakeWriter console;
    g_attributes_set.clear();
    on_fake_console(console, [&] { write_with_console_attributes(Stream::standard_error, pieces); });
    EXPECT_TRUE(console.shown == u"error: unexpected -x");
    EXPECT_TRUE(g_attributes_set.empty());
}

TEST(ConsoleAttributes, WithoutTheScreenBufferThePiecesGoToTheStreamBeingWritten) {
    const ColouredPiece pieces[] = {{ConsoleColour::red, "error:"}, {ConsoleColour::none, " x"}};
    const std::pair<Stream, DWORD> streams[] = {{Stream::standard_output, STD_OUTPUT_HANDLE},
                                                {Stream::standard_error, STD_ERROR_HANDLE}};
    ASSERT_NE(::GetStdHandle(STD_OUTPUT_HANDLE), ::GetStdHandle(STD_ERROR_HANDLE));
    for (const auto& [stream, id] : streams) {
        FakeWriter console;
        on_fake_console(console, [&] { write_with_console_attributes(stream, pieces); });
        EXPECT_TRUE(console.shown == u"error: x") << static_cast<int>(stream);
        EXPECT_FALSE(console.handles.empty());
        for (HANDLE handle : console.handles) {
            EXPECT_EQ(handle, ::GetStdHandle(id)) << static_cast<int>(stream);
        }
    }
}

/// A stream as the patched imports below make one: not a console, of the
/// given file type, and its name read back as `name`, or the read refused
/// when `name_readable` is false.
struct FakeStream {
    std::u16string name;
    bool name_readable = true;
    DWORD type = FILE_TYPE_PIPE;
};

FakeStream* g_fake_stream = nullptr;

DWORD WINAPI fake_file_type(HANDLE) { return g_fake_stream->type; }

BOOL WINAPI fake_file_information(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID buffer, DWORD size) {
    // The name goes into the buffer even when the call then fails, so that a
    // reader that ignored the failure would take it.
    auto* info = static_cast<FILE_NAME_INFO*>(buffer);
    const DWORD bytes = static_cast<DWORD>(g_fake_stream->name.size() * sizeof(WCHAR));
    if (offsetof(FILE_NAME_INFO, FileName) + bytes > size) {
        ::SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    info->FileNameLength = bytes;
    std::memcpy(info->FileName, g_fake_stream->name.data(), bytes);
    if (!g_fake_stream->name_readable) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

StreamKind kind_on(FakeStream& faked) {
    g_fake_stream = &faked;
    ImportPatch mode_call("kernel32.dll", "GetConsoleMode", reinterpret_cast<void*>(&no_console_mode));
    ImportPatch type_call("kernel32.dll", "GetFileType", reinterpret_cast<void*>(&fake_file_type));
    ImportPatch name_call("kernel32.dll", "GetFileInformationByHandleEx",
                          reinterpret_cast<void*>(&fake_file_information));
    StreamKind kind = stream_kind(Stream::standard_output);
    g_fake_stream = nullptr;
    return kind;
}

TEST(StreamKind, APipeIsATerminalOnlyWhenItsNameReadsAsAPty) {
    const std::u16string pty = u"\\msys-1888ae32e00d56aa-pty0-to-master";
    FakeStream readable{.name = pty};
    EXPECT_EQ(kind_on(readable), StreamKind::terminal);
    FakeStream refused{.name = pty, .name_readable = false};
    EXPECT_EQ(kind_on(refused), StreamKind::not_a_terminal);
    FakeStream other{.name = u"\\quillet-test-pipe"};
    EXPECT_EQ(kind_on(other), StreamKind::not_a_terminal);
    // Only a pipe can be a pty: a file of that name at the top of a drive is a file.
    FakeStream file{.name = pty, .type = FILE_TYPE_DISK};
    EXPECT_EQ(kind_on(file), StreamKind::not_a_terminal);
}

struct EnvironmentCase {
    const wchar_t* value; ///< null: not set at all
    std::optional<std::string> read;
};

// Longer than the first buffer the reader tries, so it must grow it.
const std::wstring k_long_value(100, L'v');

TEST(Environment, TellsUnsetFromEmpty) {
    const wchar_t* const name = L"QUILLET_UNIT_TEST_VARIABLE";
    for (const auto& [value, read] :
         {EnvironmentCase{nullptr, std::nullopt}, EnvironmentCase{L"", ""}, EnvironmentCase{L"h\u00e9", "h\xc3\xa9"},
          EnvironmentCase{k_long_value.c_str(), std::string(100, 'v')}}) {
        ::SetEnvironmentVariableW(name, value);
        // What an earlier failed call left behind must not make an empty value look unset.
        ::SetLastError(ERROR_ENVVAR_NOT_FOUND);
        EXPECT_EQ(environment_variable("QUILLET_UNIT_TEST_VARIABLE"), read) << (value ? "set" : "unset");
    }
    ::SetEnvironmentVariableW(name, nullptr);
}

} // namespace
} // namespace quillet::os
