/*
 * Recognises IPv4 and bracketed IPv6 literals and prints IPv4 socket addresses. IPv4 text is
 * turned into four bytes, while IPv6 text is only checked by counting its 16-bit groups, since its
 * value is not kept. The IPv6 check calls the IPv4 reader for a dotted tail, so both accept the
 * same dotted form.
 */
#include "transport/socket_address.h"

#include "text/ascii.h"
#include "text/decimal.h"

namespace quillet::transport {

namespace {

/// The number of 16-bit groups in groups of 1 to 4 hex digits between colons;
/// the last may be a dotted IPv4 address, which counts as two groups. An empty
/// text has no groups; a malformed one gives nothing.
std::optional<std::size_t> ipv6_group_count(std::string_view text) {
    std::size_t groups = 0;
    if (text.empty()) {
        return groups;
    }
    while (true) {
        std::size_t colon = text.find(':');
        std::string_view piece = text.substr(0, colon);
        // A dotted piece is tried as IPv4 only when no colon follows; anywhere else the dot fails
        // the hex digit test below.
        if (colon == std::string_view::npos && piece.find('.') != std::string_view::npos) {
            if (!parse_ipv4_address(piece)) {
                return std::nullopt;
            }
            return groups + 2;
        }
        // An empty piece comes from a leading or trailing colon, so ":1" and "1:" are both
        // refused.
        if (piece.empty() || piece.size() > 4) {
            return std::nullopt;
        }
        for (char c : piece) {
            if (!text::is_ascii_hex_digit(c)) {
                return std::nullopt;
            }
        }
        ++groups;
        if (colon == std::string_view::npos) {
            return groups;
        }
        text.remove_prefix(colon + 1);
    }
}

} // namespace

std::optional<Ipv4Address> parse_ipv4_address(std::string_view text) {
    Ipv4Address address{};
    for (std::size_t part = 0; part < 4; ++part) {
        std::size_t dot = text.find('.');
        bool last = part == 3;
        // The first three parts must end in a dot and the fourth must not: "1.2.3" fails at its
        // third part, "1.2.3.4.5" at its fourth.
        if (last != (dot == std::string_view::npos)) {
            return std::nullopt;
        }
        std::string_view digits = text.substr(0, dot);
        // A single "0" passes but "01" does not. An empty part gets through here and is refused by
        // parse_decimal.
        if (digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
            return std::nullopt;
        }
        auto value = text::parse_decimal(digits, 255);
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

bool is_ipv6_address(std::string_view text) {
    std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        return ipv6_group_count(text) == 8u;
    }
    std::string_view before = text.substr(0, gap);
    std::string_view after = text.substr(gap + 2);
    // A second gap would leave the group count ambiguous. A dotted part before the gap must be
    // refused here, because the group counter sees only that half and would take it for the end of
    // the address.
    if (after.find("::") != std::string_view::npos || before.find('.') != std::string_view::npos) {
        return false;
    }
    // Either half may be empty and then counts as zero groups, so "::" alone is accepted and "::1"
    // counts as 0 + 1.
    auto head = ipv6_group_count(before);
    auto tail = ipv6_group_count(after);
    // The gap stands for at least one group of zeros.
    return head && tail && *head + *tail <= 7;
}

std::optional<AddressLiteral> parse_address_literal(std::string_view text) {
    if (text.starts_with('[') && text.ends_with(']')) {
        std::string_view inside = text.substr(1, text.size() - 2);
        std::size_t percent = inside.find('%');
        if (percent != std::string_view::npos) {
            // The scope must be a number that fits 32 bits, so "[fe80::1%]" and "[fe80::1%eth0]"
            // are refused. Its value is dropped after the check.
            if (!text::parse_decimal(inside.substr(percent + 1), UINT32_MAX)) {
                return std::nullopt;
            }
            inside = inside.substr(0, percent);
        }
        if (!is_ipv6_address(inside)) {
            return std::nullopt;
        }
        return Ipv6Literal{};
    }
    auto address = parse_ipv4_address(text);
    if (!address) {
        return std::nullopt;
    }
    return *address;
}

std::string to_string(const Ipv4SocketAddress& address) {
    std::string out;
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            out += '.';
        }
        // The byte is promoted to an integer, so it is written as a number and not as a character.
        out += std::to_string(address.address[i]);
    }
    out += ':';
    out += std::to_string(address.port);
    return out;
}

} // namespace quillet::transport
