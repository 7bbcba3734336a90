/*
 * Checks the conversions between the resolver's and the socket API's structures and the program's
 * own IPv4 address type. ResolverList builds the linked addrinfo list by hand, so no case depends
 * on a name lookup. Entries are added first, then head() links them; the list must outlive the
 * pointer it returns.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "system_socket_headers.h"

#include "os/socket_addresses.h"

namespace quillet::os {
namespace {

/// Resolver entries built by hand: IPv4 with its address, IPv6 with any.
class ResolverList {
  public:
    ResolverList& ipv4(std::array<std::uint8_t, 4> address) {
        auto& entry = add(AF_INET);
        auto& in = ipv4_addresses_.emplace_back();
        in.sin_family = AF_INET;
        // The four bytes are copied in the order written, which is already network order, so no
        // swap is needed.
        std::memcpy(&in.sin_addr, address.data(), 4);
        entry.ai_addr = reinterpret_cast<sockaddr*>(&in);
        entry.ai_addrlen = sizeof in;
        return *this;
    }
    ResolverList& ipv6() {
        auto& entry = add(AF_INET6);
        auto& in6 = ipv6_addresses_.emplace_back();
        in6.sin6_family = AF_INET6;
        entry.ai_addr = reinterpret_cast<sockaddr*>(&in6);
        entry.ai_addrlen = sizeof in6;
        return *this;
    }
    /// The head of the list, linked in the order the entries were added.
    const addrinfo* head() {
        // Linking waits until here, when the entries are complete. The last one keeps the null
        // ai_next it was created with, which ends the list; writing i + 1 < size() avoids wrapping
        // below zero when there are no entries.
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i) {
            entries_[i].ai_next = &entries_[i + 1];
        }
        return entries_.empty() ? nullptr : &entries_.front();
    }

  private:
    addrinfo& add(int family) {
        auto& entry = entries_.emplace_back();
        entry.ai_family = family;
        return entry;
    }
    // Reserved so that the pointers between entries stay valid.
    std::vector<addrinfo> entries_ = reserved<addrinfo>();
    // The entries' ai_addr points into these two vectors, so they must not reallocate either.
    std::vector<sockaddr_in> ipv4_addresses_ = reserved<sockaddr_in>();
    std::vector<sockaddr_in6> ipv6_addresses_ = reserved<sockaddr_in6>();

    // Room for eight elements: a ninth in one vector would move the others and leave the stored
    // pointers dangling.
    template <typename T> static std::vector<T> reserved() {
        std::vector<T> v;
        v.reserve(8);
        return v;
    }
};

TEST(ResolverAnswer, KeepsTheIpv4EntriesInOrderWithThePort) {
    ResolverList list;
    list.ipv6().ipv4({127, 0, 0, 2}).ipv6().ipv4({127, 0, 0, 3});
    std::vector<Ipv4SocketAddress> expected{{{127, 0, 0, 2}, 514}, {{127, 0, 0, 3}, 514}};
    EXPECT_EQ(detail::ipv4_addresses_from(list.head(), 514), expected);
}

TEST(ResolverAnswer, WithIpv6OnlyHasNoAddress) {
    ResolverList list;
    list.ipv6();
    EXPECT_TRUE(detail::ipv4_addresses_from(list.head(), 514).empty());
    EXPECT_TRUE(detail::ipv4_addresses_from(nullptr, 514).empty());
}

TEST(SocketAddress, IsSixteenBytesInNetworkOrder) {
    // The port's two bytes differ, so a missing swap shows: a little-endian machine would store
    // 0x1234 as 34 12.
    const sockaddr_in converted = detail::to_sockaddr_in({{127, 1, 2, 3}, 0x1234});
    EXPECT_EQ(sizeof converted, 16u);
    EXPECT_EQ(converted.sin_family, AF_INET);
    const auto* port = reinterpret_cast<const unsigned char*>(&converted.sin_port);
    EXPECT_EQ(port[0], 0x12);
    EXPECT_EQ(port[1], 0x34);
    const auto* address = reinterpret_cast<const unsigned char*>(&converted.sin_addr);
    EXPECT_EQ((std::array<unsigned char, 4>{address[0], address[1], address[2], address[3]}),
              (std::array<unsigned char, 4>{127, 1, 2, 3}));
}

} // namespace
} // namespace quillet::os
