#include "GlimmetAutomationKit/system/LoopbackListenerInspector.h"

#include "platform/desktop/ProcProcessTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace glimmet {
namespace {

using Kind = LoopbackListenerInspectionError::Kind;
using Observation = ProcessLoopbackListenerInspector::SocketObservation;
using Descriptor = ProcessLoopbackListenerInspector::Descriptor;

constexpr int kInventories = 3;

std::string describe(Kind kind, std::int32_t pid, std::uint16_t port, std::size_t count) {
    const std::string p = std::to_string(pid), n = std::to_string(port);
    switch (kind) {
    case Kind::ProcessGenerationChanged: return "PID " + p + " changed generation during listener inspection.";
    case Kind::DescriptorInventoryUnavailable: return "The socket descriptor inventory for PID " + p + " is unavailable.";
    case Kind::SocketInventoryIncomplete: return "The socket inventory for PID " + p + " was incomplete.";
    case Kind::ListenerNotFound: return "PID " + p + " does not own a TCP listener on port " + n + ".";
    case Kind::ListenerNotLoopback:
        return "PID " + p + "'s TCP listener on port " + n + " is not bound to an exact loopback address.";
    case Kind::ListenerAllowsPortReuse: return "PID " + p + "'s TCP listener on port " + n + " permits shared port ownership.";
    case Kind::ListenerAmbiguous:
        return "PID " + p + " owns " + std::to_string(count) + " TCP listeners on port " + n +
               "; one exact loopback listener is required.";
    case Kind::InvalidProcess: return "A positive process identifier and generation are required.";
    }
    return "The listener inspection failed.";
}

// One row of /proc/<pid>/net/tcp or tcp6: local address and port (hex), state, inode.
struct TcpRow {
    std::string address;
    std::uint16_t port = 0;
    bool listening = false;
    bool ipv6 = false;
};

std::optional<TcpRow> tcp_row(std::int32_t pid, std::uint64_t inode) {
    for (bool ipv6 : {false, true}) {
        std::ifstream table("/proc/" + std::to_string(pid) + "/net/" + (ipv6 ? "tcp6" : "tcp"));
        std::string line;
        std::getline(table, line);  // header
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, row_inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> row_inode)) continue;
            if (row_inode != std::to_string(inode)) continue;
            auto colon = local.find(':');
            if (colon == std::string::npos) return std::nullopt;
            TcpRow row;
            row.address = local.substr(0, colon);
            row.port = static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16));
            row.listening = state == "0A";
            row.ipv6 = ipv6;
            return row;
        }
    }
    return std::nullopt;
}

// The kernel prints addresses as words in host order: 127.0.0.1 is 0100007F, ::1 is three zero
// words and 01000000.
std::optional<LoopbackAddressFamily> loopback(const TcpRow& row) {
    if (!row.ipv6) return row.address == "0100007F" ? std::optional(LoopbackAddressFamily::IPv4) : std::nullopt;
    return row.address == "00000000000000000000000001000000" ? std::optional(LoopbackAddressFamily::IPv6) : std::nullopt;
}

// SO_REUSEPORT of the process's socket, read through a duplicate of its descriptor; nothing when
// the process does not let us take one.
std::optional<bool> reuse_port(std::int32_t pid, std::int32_t fd) {
    int own = -1;
    if (pid == ::getpid()) {
        own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    } else {
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) return std::nullopt;
        own = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, fd, 0));
        ::close(pidfd);
    }
    if (own < 0) return std::nullopt;
    int value = 0;
    socklen_t size = sizeof value;
    int rc = ::getsockopt(own, SOL_SOCKET, SO_REUSEPORT, &value, &size);
    ::close(own);
    if (rc != 0) return std::nullopt;
    return value != 0;
}

}  // namespace

std::string httpHost(LoopbackAddressFamily family) { return family == LoopbackAddressFamily::IPv4 ? "127.0.0.1" : "[::1]"; }

LoopbackListenerInspectionError::LoopbackListenerInspectionError(Kind kind, std::int32_t pid, std::uint16_t port, std::size_t count)
    : std::runtime_error(describe(kind, pid, port, count)), kind(kind) {}

ProcessLoopbackListenerInspector::Source ProcessLoopbackListenerInspector::Source::live() {
    Source source;
    source.startIdentity = [](std::int32_t pid) -> std::optional<std::uint64_t> {
        if (pid < 1) return std::nullopt;
        platform::desktop::ProcProcessTable processes;
        return processes.start_identity(pid);
    };
    source.descriptors = [](std::int32_t pid) -> std::optional<std::vector<Descriptor>> {
        std::error_code ec;
        std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec);
        if (ec) return std::nullopt;
        std::vector<Descriptor> out;
        for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) return std::nullopt;
            Descriptor d;
            try {
                d.fileDescriptor = std::stoi(it->path().filename().string());
            } catch (const std::exception&) {
                continue;
            }
            auto target = std::filesystem::read_symlink(it->path(), ec);
            if (ec) {
                ec.clear();
                continue;  // closed meanwhile
            }
            auto text = target.string();
            if (text.starts_with("socket:[") && text.ends_with("]"))
                d.socketInode = std::stoull(text.substr(8, text.size() - 9));
            out.push_back(d);
        }
        std::sort(out.begin(), out.end(), [](const Descriptor& a, const Descriptor& b) { return a.fileDescriptor < b.fileDescriptor; });
        return out;
    };
    source.observe = [](std::int32_t pid, const Descriptor& d) -> std::optional<Observation> {
        if (!d.socketInode) return std::nullopt;
        // The descriptor must still name the same socket.
        std::error_code ec;
        auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(d.fileDescriptor), ec);
        if (ec || target.string() != "socket:[" + std::to_string(*d.socketInode) + "]") return std::nullopt;
        Observation o;
        o.socketInode = *d.socketInode;
        auto row = tcp_row(pid, *d.socketInode);
        if (!row) return o;  // not a TCP socket
        o.isTCPListener = row->listening;
        o.port = row->port;
        o.loopbackAddressFamily = loopback(*row);
        if (o.isTCPListener) {
            auto reuse = reuse_port(pid, d.fileDescriptor);
            if (!reuse) return std::nullopt;
            o.allowsPortReuse = *reuse;
        }
        return o;
    };
    return source;
}

ProcessLoopbackListenerIdentity ProcessLoopbackListenerInspector::inspectWith(const Source& source, std::int32_t pid,
                                                                              std::uint64_t startIdentity, std::uint16_t port) {
    if (pid <= 0 || startIdentity == 0) throw LoopbackListenerInspectionError(Kind::InvalidProcess);
    auto sameProcess = [&] {
        auto now = source.startIdentity(pid);
        return now && *now == startIdentity;
    };
    if (!sameProcess()) throw LoopbackListenerInspectionError(Kind::ProcessGenerationChanged, pid);
    std::vector<Observation> listeners;
    for (int inventory = 1;; ++inventory) {
        auto descriptors = source.descriptors(pid);
        if (!descriptors) throw LoopbackListenerInspectionError(Kind::DescriptorInventoryUnavailable, pid);
        listeners.clear();
        bool stale = false;
        for (const auto& d : *descriptors) {
            if (!d.socketInode) continue;
            auto o = source.observe(pid, d);
            if (!o) {
                if (!sameProcess()) throw LoopbackListenerInspectionError(Kind::ProcessGenerationChanged, pid);
                if (inventory == kInventories) throw LoopbackListenerInspectionError(Kind::SocketInventoryIncomplete, pid);
                stale = true;
                break;
            }
            if (o->isTCPListener && o->port == port) listeners.push_back(*o);
        }
        if (!stale) break;
    }
    if (!sameProcess()) throw LoopbackListenerInspectionError(Kind::ProcessGenerationChanged, pid);
    std::vector<Observation> distinct;
    for (const auto& o : listeners)
        if (std::find(distinct.begin(), distinct.end(), o) == distinct.end()) distinct.push_back(o);
    if (distinct.empty()) throw LoopbackListenerInspectionError(Kind::ListenerNotFound, pid, port);
    if (distinct.size() > 1) throw LoopbackListenerInspectionError(Kind::ListenerAmbiguous, pid, port, distinct.size());
    const auto& only = distinct.front();
    if (!only.loopbackAddressFamily) throw LoopbackListenerInspectionError(Kind::ListenerNotLoopback, pid, port);
    if (only.allowsPortReuse) throw LoopbackListenerInspectionError(Kind::ListenerAllowsPortReuse, pid, port);
    return {pid, startIdentity, *only.loopbackAddressFamily, port, only.socketInode};
}

ProcessLoopbackListenerInspector ProcessLoopbackListenerInspector::live() {
    return {[source = Source::live()](std::int32_t pid, std::uint64_t start, std::uint16_t port) {
        return inspectWith(source, pid, start, port);
    }};
}

}  // namespace glimmet
