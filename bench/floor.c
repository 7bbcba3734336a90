/* The floor: the least a default run must do. One getaddrinfo("localhost"),
 * one UDP socket, one sendto, one line printed. Port in argv[1]. */
#include <netdb.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    static const char line[] = "<158>Dec 15 09:04:05 host bench: job finished";
    struct addrinfo hints, *result;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (argc < 2 || getaddrinfo("localhost", argv[1], &hints, &result) != 0) {
        return 1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ssize_t sent = sendto(fd, line, sizeof line - 1, 0, result->ai_addr, result->ai_addrlen);
    printf("Successfully sent %zd bytes\n", sent);
    close(fd);
    freeaddrinfo(result);
    return 0;
}
