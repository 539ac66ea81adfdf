// The least a headless server's start-up can do: bind a loopback port, publish it in the file named
// by the one argument (written aside, then renamed into place) and wait to be stopped.

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    const std::string target = argv[1];
    const std::string aside = target + ".tmp";
    FILE* file = std::fopen(aside.c_str(), "w");
    if (!file) return 1;
    std::fprintf(file, "{\"port\":%u,\"pid\":%d}\n", ntohs(address.sin_port), static_cast<int>(::getpid()));
    if (std::fclose(file) != 0 || std::rename(aside.c_str(), target.c_str()) != 0) return 1;
    ::pause();
    return 0;
}
