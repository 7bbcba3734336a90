#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <fcntl.h>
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

// A line goes to the kernel in one call, and one call of at most PIPE_BUF bytes
// is whole or not at all: lines from runs sharing a pipe never cut each other.
// A non-blocking pipe with less room than a line shows it without a race.
TEST(WriteText, PutsALineOnAFullNonBlockingPipeWholeOrNotAtAll) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int page = static_cast<int>(::sysconf(_SC_PAGESIZE));
    ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, page), page);
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    const std::string earlier(static_cast<std::size_t>(page) - 40, 'a');
    ASSERT_EQ(::write(ends[1], earlier.data(), earlier.size()), static_cast<ssize_t>(earlier.size()));

    std::fflush(nullptr);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    write_text(Stream::standard_output, "quillet: a line longer than the forty bytes left\n");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);

    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    EXPECT_EQ(out.substr(0, earlier.size()), earlier);
    EXPECT_EQ(out.substr(earlier.size()), "") << "a cut line";
}

} // namespace
} // namespace quillet::os
