#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/syscall.h>
#include <unistd.h>

#include "os/console.h"

namespace {

// 0: write takes all it is given. Otherwise the most bytes one call takes, as
// a pipe, a terminal or a signal may leave a write short.
std::size_t g_most_bytes_a_write = 0;

} // namespace

// Stands in for the C library's write in this binary only, so a case can make
// the kernel take fewer bytes than asked; the call still reaches the kernel.
extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
    if (g_most_bytes_a_write != 0 && size > g_most_bytes_a_write) {
        size = g_most_bytes_a_write;
    }
    return ::syscall(SYS_write, fd, data, size);
}

namespace quillet::os {
namespace {

int descriptor(Stream stream) { return stream == Stream::standard_output ? STDOUT_FILENO : STDERR_FILENO; }

/// What write_text puts on `stream` while each write takes at most `most` bytes.
std::string written_in_short_writes(Stream stream, std::string_view text, std::size_t most) {
    int fd = descriptor(stream);
    std::fflush(nullptr);
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    int saved = ::dup(fd);
    ::dup2(ends[1], fd);
    ::close(ends[1]);
    g_most_bytes_a_write = most;
    write_text(stream, text);
    g_most_bytes_a_write = 0;
    ::dup2(saved, fd);
    ::close(saved);
    std::string out;
    char buffer[256];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    return out;
}

TEST(WriteText, GoesOnAfterAShortWrite) {
    const std::string text = "quillet: sent 27 bytes to 127.0.0.1:514\n\xc3\xa9t\xc3\xa9\n";
    for (Stream stream : {Stream::standard_output, Stream::standard_error}) {
        for (std::size_t most : {1u, 3u, 16u}) {
            EXPECT_EQ(written_in_short_writes(stream, text, most), text) << most;
        }
    }
}

} // namespace
} // namespace quillet::os
