#include "GlimmetAutomationKit/system/LoopbackListenerInspector.h"
#include "platform/desktop/ProcProcessTable.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimmet {
namespace {

using Kind = LoopbackListenerInspectionError::Kind;

// A listening TCP socket of this process; `port` 0 picks a free one.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    Listener(bool ipv6, const char* address, std::uint16_t wanted = 0, bool reuse = false) {
        fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        if (ipv6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_storage storage{};
        socklen_t size;
        if (ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(wanted);
            ::inet_pton(AF_INET6, address, &a->sin6_addr);
            size = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(wanted);
            ::inet_pton(AF_INET, address, &a->sin_addr);
            size = sizeof *a;
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
        port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
    }
};

Kind failure(std::uint16_t port, std::int32_t pid = ::getpid(), std::optional<std::uint64_t> start = std::nullopt) {
    platform::desktop::ProcProcessTable processes;
    try {
        ProcessLoopbackListenerInspector::live().inspect(pid, start.value_or(processes.start_identity(pid).value_or(1)), port);
    } catch (const LoopbackListenerInspectionError& e) {
        return e.kind;
    }
    ADD_FAILURE() << "port " << port << " passed";
    return Kind::InvalidProcess;
}

TEST(LoopbackListenerInspector, ProvesOneExactLoopbackListenerOfThisProcess) {
    platform::desktop::ProcProcessTable processes;
    const auto start = *processes.start_identity(::getpid());
    Listener loopback(false, "127.0.0.1");
    ASSERT_GE(loopback.fd, 0);
    int duplicate = ::dup(loopback.fd);
    auto identity = ProcessLoopbackListenerInspector::live().inspect(::getpid(), start, loopback.port);
    ::close(duplicate);
    EXPECT_EQ(identity.addressFamily, LoopbackAddressFamily::IPv4);
    EXPECT_EQ(identity.port, loopback.port);
    EXPECT_NE(identity.socketInode, 0u);
    EXPECT_EQ(httpHost(identity.addressFamily), "127.0.0.1");
    EXPECT_EQ(httpHost(LoopbackAddressFamily::IPv6), "[::1]");

    Listener any(false, "0.0.0.0");
    EXPECT_EQ(failure(any.port), Kind::ListenerNotLoopback);
    Listener other(false, "127.0.0.2");
    if (other.fd >= 0) {
        EXPECT_EQ(failure(other.port), Kind::ListenerNotLoopback);
    }
    Listener shared(false, "127.0.0.1", 0, true);
    EXPECT_EQ(failure(shared.port), Kind::ListenerAllowsPortReuse);
    Listener six(true, "::1", loopback.port);
    if (six.fd >= 0) {
        EXPECT_EQ(failure(loopback.port), Kind::ListenerAmbiguous);
    }

    Listener gone(false, "127.0.0.1");
    const auto unused = gone.port;
    ::close(gone.fd);
    gone.fd = -1;
    EXPECT_EQ(failure(unused), Kind::ListenerNotFound);
    EXPECT_EQ(failure(loopback.port, 0), Kind::InvalidProcess);
    EXPECT_EQ(failure(loopback.port, ::getpid(), 0), Kind::InvalidProcess);
    EXPECT_EQ(failure(loopback.port, ::getpid(), start + 1), Kind::ProcessGenerationChanged);
}

TEST(LoopbackListenerInspector, SocketsThatKeepVanishingEndTheInspection) {
    ProcessLoopbackListenerInspector::Source source;
    int inventories = 0;
    source.startIdentity = [](std::int32_t) { return std::optional<std::uint64_t>(7); };
    source.descriptors = [&](std::int32_t) {
        ++inventories;
        return std::optional(std::vector<ProcessLoopbackListenerInspector::Descriptor>{{3, 99}});
    };
    source.observe = [](std::int32_t, const ProcessLoopbackListenerInspector::Descriptor&) {
        return std::optional<ProcessLoopbackListenerInspector::SocketObservation>();
    };
    try {
        ProcessLoopbackListenerInspector::inspectWith(source, 5, 7, 80);
        ADD_FAILURE();
    } catch (const LoopbackListenerInspectionError& e) {
        EXPECT_EQ(e.kind, Kind::SocketInventoryIncomplete);
        EXPECT_STREQ(e.what(), "The socket inventory for PID 5 was incomplete.");
    }
    EXPECT_EQ(inventories, 3);
}

}  // namespace
}  // namespace glimmet
