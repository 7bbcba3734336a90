// Test helper: runs a program with one system call refused, to show how quillet
// reports a socket it cannot open or bind.
//
// Usage: deny_syscall socket|bind|resolver-socket ERRNO PROGRAM [ARGS...]
//   socket:          socket(AF_INET, ...) fails with ERRNO (other families still work)
//   bind:            every bind() fails with ERRNO
//   resolver-socket: a non-blocking socket(AF_INET, ...) fails with ERRNO; the C
//                    library's resolver opens its sockets so, quillet's own
//                    socket is blocking and still opens
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned k_arch = AUDIT_ARCH_X86_64;

sock_filter statement(unsigned short code, unsigned value) { return BPF_STMT(code, value); }
sock_filter jump(unsigned short code, unsigned value, unsigned char if_true, unsigned char if_false) {
    return BPF_JUMP(code, value, if_true, if_false);
}

} // namespace

int main(int argc, char** argv) {
    const bool deny_resolver_socket = argc >= 4 && std::strcmp(argv[1], "resolver-socket") == 0;
    if (argc < 4 ||
        (std::strcmp(argv[1], "socket") != 0 && std::strcmp(argv[1], "bind") != 0 && !deny_resolver_socket)) {
        std::fprintf(stderr, "usage: deny_syscall socket|bind|resolver-socket ERRNO PROGRAM [ARGS...]\n");
        return 64;
    }
    const bool deny_socket = std::strcmp(argv[1], "socket") == 0 || deny_resolver_socket;
    const unsigned error = static_cast<unsigned>(std::atoi(argv[2])) & SECCOMP_RET_DATA;
    const unsigned refuse = SECCOMP_RET_ERRNO | error;

    sock_filter filter[] = {
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, k_arch, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        jump(BPF_JMP | BPF_JEQ | BPF_K, deny_socket ? __NR_socket : __NR_bind, 1, 0),
        statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // socket: only the IPv4 family; bind: every call.
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        jump(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 0, 3),
        // resolver-socket: only a non-blocking one.
        statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        jump(BPF_JMP | BPF_JSET | BPF_K, deny_resolver_socket ? static_cast<unsigned>(SOCK_NONBLOCK) : ~0u, 0, 1),
        statement(BPF_RET | BPF_K, refuse),
        statement(BPF_RET | BPF_K, deny_socket ? SECCOMP_RET_ALLOW : refuse),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("deny_syscall: seccomp");
        return 69;
    }
    execv(argv[3], argv + 3);
    std::perror("deny_syscall: exec");
    return 70;
}
