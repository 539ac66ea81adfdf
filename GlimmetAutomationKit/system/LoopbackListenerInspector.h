#pragma once
// Proves that one exact process owns exactly one TCP listener on a port, bound to an exact
// loopback address (127.0.0.1 or ::1) without shared port ownership, and answers the listener's
// kernel identity. On Linux the process's descriptors come from /proc/<pid>/fd and its sockets
// from /proc/<pid>/net/tcp and tcp6; port sharing is read from the socket itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace glimmet {

enum class LoopbackAddressFamily { IPv4, IPv6 };
// "127.0.0.1" or "[::1]", for a URL's authority.
std::string httpHost(LoopbackAddressFamily family);

struct ProcessLoopbackListenerIdentity {
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    LoopbackAddressFamily addressFamily = LoopbackAddressFamily::IPv4;
    std::uint16_t port = 0;
    std::uint64_t socketInode = 0;  // the socket's inode pins the very listener
    bool operator==(const ProcessLoopbackListenerIdentity&) const = default;
};

class LoopbackListenerInspectionError : public std::runtime_error {
public:
    enum class Kind {
        ProcessGenerationChanged, DescriptorInventoryUnavailable, SocketInventoryIncomplete, ListenerNotFound,
        ListenerNotLoopback, ListenerAllowsPortReuse, ListenerAmbiguous, InvalidProcess
    };
    LoopbackListenerInspectionError(Kind kind, std::int32_t pid = 0, std::uint16_t port = 0, std::size_t count = 0);
    Kind kind;
};

class ProcessLoopbackListenerInspector {
public:
    struct SocketObservation {
        bool isTCPListener = false;
        std::uint16_t port = 0;
        std::optional<LoopbackAddressFamily> loopbackAddressFamily;
        bool allowsPortReuse = false;
        std::uint64_t socketInode = 0;
        bool operator==(const SocketObservation&) const = default;
    };
    struct Descriptor {
        std::int32_t fileDescriptor = 0;
        std::optional<std::uint64_t> socketInode;  // present for a socket
    };
    // Where the inspection reads the kernel; `live` reads /proc.
    struct Source {
        std::function<std::optional<std::uint64_t>(std::int32_t pid)> startIdentity;
        std::function<std::optional<std::vector<Descriptor>>(std::int32_t pid)> descriptors;
        std::function<std::optional<SocketObservation>(std::int32_t pid, const Descriptor& descriptor)> observe;
        static Source live();
    };

    std::function<ProcessLoopbackListenerIdentity(std::int32_t pid, std::uint64_t startIdentity, std::uint16_t port)> inspect;

    static ProcessLoopbackListenerInspector live();
    static ProcessLoopbackListenerIdentity inspectWith(const Source& source, std::int32_t pid, std::uint64_t startIdentity,
                                                       std::uint16_t port);
};

}  // namespace glimmet
