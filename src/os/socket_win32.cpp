#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <climits>
#include <cstdlib>

#include "os/socket.h"
#include "os/socket_addresses.h"
#include "os/system.h"
#include "os/windows_text.h"

namespace quillet::os {

namespace {

SOCKET as_socket(Socket socket) { return static_cast<SOCKET>(socket.handle); }

void clean_up_sockets() { ::WSACleanup(); }

/// Starts the sockets library on its first call; later calls do nothing.
void ensure_sockets_started() {
    // A function-local static runs once, and other callers wait for it.
    static const bool started = [] {
        WSADATA data{};
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
            // Later socket calls then fail with WSANOTINITIALISED, which the run reports.
            return false;
        }
        std::atexit(clean_up_sockets);
        return true;
    }();
    (void)started;
}

} // namespace

std::expected<Socket, std::string> open_udp_socket() {
    ensure_sockets_started();
    // WSA_FLAG_OVERLAPPED is what socket() itself passes; without it the handle
    // would behave unlike every other socket. No call here is overlapped.
    SOCKET handle = ::WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle != INVALID_SOCKET) {
        return Socket{static_cast<std::uintptr_t>(handle)};
    }
    int code = ::WSAGetLastError();
    if (code != WSAEPROTOTYPE && code != WSAEINVAL) {
        return std::unexpected(system_error_text(code));
    }
    // Systems that predate the no-inherit flag: create, then clear inheritance by hand.
    handle = ::WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (handle == INVALID_SOCKET) {
        return std::unexpected(system_error_text(::WSAGetLastError()));
    }
    if (!::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0)) {
        int inherit_code = static_cast<int>(::GetLastError());
        ::closesocket(handle);
        return std::unexpected(system_error_text(inherit_code));
    }
    return Socket{static_cast<std::uintptr_t>(handle)};
}

std::expected<void, std::string> bind_to_any_address(Socket socket) {
    const sockaddr_in local = detail::to_sockaddr_in({{0, 0, 0, 0}, 0});
    if (::bind(as_socket(socket), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
        return std::unexpected(system_error_text(::WSAGetLastError()));
    }
    return {};
}

std::expected<std::vector<Ipv4SocketAddress>, std::string> look_up_ipv4_addresses(const std::string& host,
                                                                                  std::uint16_t port) {
    ensure_sockets_started();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // SOCK_STREAM for a UDP client is deliberate: see socket_posix.cpp.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    // The narrow form, handed the UTF-8 bytes as they are.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0) {
        return std::unexpected(system_error_text(::WSAGetLastError()));
    }
    auto addresses = detail::ipv4_addresses_from(results, port);
    ::freeaddrinfo(results);
    return addresses;
}

std::expected<std::size_t, std::string> send_datagram(Socket socket, std::string_view payload,
                                                      const Ipv4SocketAddress& destination) {
    const sockaddr_in remote = detail::to_sockaddr_in(destination);
    const int length = payload.size() > INT_MAX ? INT_MAX : static_cast<int>(payload.size());
    int sent = ::sendto(as_socket(socket), payload.data(), length, 0, reinterpret_cast<const sockaddr*>(&remote),
                        sizeof remote);
    if (sent == SOCKET_ERROR) {
        return std::unexpected(system_error_text(::WSAGetLastError()));
    }
    return static_cast<std::size_t>(sent);
}

void close_socket(Socket socket) { ::closesocket(as_socket(socket)); }

} // namespace quillet::os
