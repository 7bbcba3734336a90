#include "transport/socket_address.h"

#include <vector>

namespace quillet::transport {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (is_digit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

/// One or more ASCII digits worth at most `maximum`.
std::optional<std::uint32_t> parse_decimal(std::string_view text, std::uint32_t maximum) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > maximum) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

/// Groups of 1 to 4 hex digits between colons; the last may be a dotted IPv4
/// address, which counts as two groups. An empty text has no groups.
std::optional<std::vector<std::uint16_t>> parse_ipv6_groups(std::string_view text) {
    std::vector<std::uint16_t> groups;
    if (text.empty()) {
        return groups;
    }
    while (true) {
        std::size_t colon = text.find(':');
        std::string_view piece = text.substr(0, colon);
        if (colon == std::string_view::npos && piece.find('.') != std::string_view::npos) {
            auto ipv4 = parse_ipv4_address(piece);
            if (!ipv4) {
                return std::nullopt;
            }
            groups.push_back(static_cast<std::uint16_t>((*ipv4)[0] << 8 | (*ipv4)[1]));
            groups.push_back(static_cast<std::uint16_t>((*ipv4)[2] << 8 | (*ipv4)[3]));
            return groups;
        }
        if (piece.empty() || piece.size() > 4) {
            return std::nullopt;
        }
        std::uint16_t group = 0;
        for (char c : piece) {
            int digit = hex_value(c);
            if (digit < 0) {
                return std::nullopt;
            }
            group = static_cast<std::uint16_t>(group << 4 | digit);
        }
        groups.push_back(group);
        if (colon == std::string_view::npos) {
            return groups;
        }
        text.remove_prefix(colon + 1);
    }
}

} // namespace

std::optional<std::array<std::uint8_t, 4>> parse_ipv4_address(std::string_view text) {
    std::array<std::uint8_t, 4> address{};
    for (std::size_t part = 0; part < 4; ++part) {
        std::size_t dot = text.find('.');
        bool last = part == 3;
        if (last != (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        std::string_view digits = text.substr(0, dot);
        if (digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
            return std::nullopt;
        }
        auto value = parse_decimal(digits, 255);
        if (!value) {
            return std::nullopt;
        }
        address[part] = static_cast<std::uint8_t>(*value);
        if (!last) {
            text.remove_prefix(dot + 1);
        }
    }
    return address;
}

std::optional<std::array<std::uint8_t, 16>> parse_ipv6_address(std::string_view text) {
    std::size_t gap = text.find("::");
    std::optional<std::vector<std::uint16_t>> head, tail;
    if (gap == std::string_view::npos) {
        head = parse_ipv6_groups(text);
        tail.emplace();
        if (!head || head->size() != 8) {
            return std::nullopt;
        }
    } else {
        std::string_view before = text.substr(0, gap);
        std::string_view after = text.substr(gap + 2);
        if (after.find("::") != std::string_view::npos || before.find('.') != std::string_view::npos) {
            return std::nullopt;
        }
        head = parse_ipv6_groups(before);
        tail = parse_ipv6_groups(after);
        // The gap stands for at least one group of zeros.
        if (!head || !tail || head->size() + tail->size() > 7) {
            return std::nullopt;
        }
    }
    std::array<std::uint8_t, 16> address{};
    auto put = [&](std::size_t index, std::uint16_t group) {
        address[2 * index] = static_cast<std::uint8_t>(group >> 8);
        address[2 * index + 1] = static_cast<std::uint8_t>(group & 0xFF);
    };
    for (std::size_t i = 0; i < head->size(); ++i) {
        put(i, (*head)[i]);
    }
    for (std::size_t i = 0; i < tail->size(); ++i) {
        put(8 - tail->size() + i, (*tail)[i]);
    }
    return address;
}

std::optional<SocketAddress> parse_socket_address_literal(std::string_view text) {
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    auto port = parse_decimal(text.substr(colon + 1), UINT16_MAX);
    if (!port) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    if (host.starts_with('[') && host.ends_with(']')) {
        std::string_view inside = host.substr(1, host.size() - 2);
        std::uint32_t scope_id = 0;
        std::size_t percent = inside.find('%');
        if (percent != std::string_view::npos) {
            auto scope = parse_decimal(inside.substr(percent + 1), UINT32_MAX);
            if (!scope) {
                return std::nullopt;
            }
            scope_id = *scope;
            inside = inside.substr(0, percent);
        }
        auto address = parse_ipv6_address(inside);
        if (!address) {
            return std::nullopt;
        }
        return Ipv6SocketAddress{*address, static_cast<std::uint16_t>(*port), 0, scope_id};
    }
    auto address = parse_ipv4_address(host);
    if (!address) {
        return std::nullopt;
    }
    return Ipv4SocketAddress{*address, static_cast<std::uint16_t>(*port)};
}

std::string to_string(const Ipv4SocketAddress& address) {
    std::string out;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            out += '.';
        }
        out += std::to_string(address.address[i]);
    }
    out += ':';
    out += std::to_string(address.port);
    return out;
}

} // namespace quillet::transport
