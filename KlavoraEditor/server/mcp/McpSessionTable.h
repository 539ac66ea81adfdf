#pragma once
// The live sessions of an MCP endpoint: each with its interface, last use, protocol server and
// stateful transport. Idle sessions expire, and the table never holds more than its limit: a new
// session evicts the least recently used one. Thread-safe.

#include "KlavoraEditor/server/mcp/StreamableHttpTransport.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace klavora::mcp {

struct McpSessionLimits {
    std::chrono::seconds idleTime{3600};
    std::size_t maxSessions = 32;
};

class McpSessionTable {
public:
    using Clock = std::chrono::steady_clock;
    using Limits = McpSessionLimits;
    struct Entry {
        int api = 0;
        Clock::time_point touchedAt;
        std::shared_ptr<const McpServer> server;
        std::shared_ptr<StreamableHttpTransport> transport;
    };

    explicit McpSessionTable(Limits limits = McpSessionLimits(), std::function<void(const std::string&)> log = {},
                             std::function<Clock::time_point()> now = [] { return Clock::now(); });

    std::optional<int> apiOf(const std::string& id) const;
    // Marks the session used and gives its transport; none for an unknown or expired id.
    std::shared_ptr<StreamableHttpTransport> touch(const std::string& id);
    // Makes room (dropping idle sessions and the least recently used beyond the limit) and adds.
    void add(const std::string& id, Entry entry);
    // Forgets the session without disconnecting it (its transport already ended it).
    bool forget(const std::string& id);
    // Drops idle sessions, then evicts down to the limit (one less when making room).
    void sweep(bool makingRoom);
    std::size_t size() const;
    // Empties the table and hands back every transport.
    std::vector<std::shared_ptr<StreamableHttpTransport>> takeAll();

private:
    void sweepLocked(bool makingRoom, std::vector<std::shared_ptr<StreamableHttpTransport>>& dropped);
    void log(const std::string& line) const;

    Limits limits_;
    std::function<void(const std::string&)> log_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> live_;
};

}  // namespace klavora::mcp
