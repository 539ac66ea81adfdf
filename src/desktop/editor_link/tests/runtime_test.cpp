#include "src/desktop/editor_link/leases.h"
#include "src/desktop/editor_link/runtime.h"

#include "src/base/error/error.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

using namespace klavora;
using namespace klavora::editor;

namespace {

std::string descriptor(std::int64_t pid, int protocol = 1, std::size_t secret = 43, int port = 4000) {
    return "{\"protocolVersion\":" + std::to_string(protocol) + ",\"editorVersion\":\"0.1.0\",\"pid\":" +
           std::to_string(pid) + ",\"port\":" + std::to_string(port) + ",\"secret\":\"" + std::string(secret, 's') +
           "\",\"mode\":\"headless\",\"startedAt\":\"2026-01-01T00:00:00Z\",\"agentApiVersion\":1}";
}

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

TEST(EditorRuntimeReader, ParsingAndUsability) {
    EXPECT_EQ(parse_runtime(descriptor(12)).pid, 12);
    EXPECT_THROW(parse_runtime(R"({"pid":1,"pid":2})"), AppError);
    auto without_started = nlohmann::json::parse(descriptor(12));
    without_started.erase("startedAt");
    EXPECT_THROW(parse_runtime(without_started.dump()), AppError);
    EXPECT_FALSE(parse_runtime(descriptor(12, 2)).usable());
    EXPECT_FALSE(parse_runtime(descriptor(12, 1, 42)).usable());
    EXPECT_FALSE(parse_runtime(descriptor(12, 1, 43, 0)).usable());
    EXPECT_FALSE(parse_runtime(descriptor(0)).usable());
    EXPECT_EQ(EditorStatus::not_running().to_json().dump(),
              R"({"running":false,"editorVersion":null,"pid":null,"port":null,"mode":null,"startedAt":null})");
}

TEST(EditorRuntimeReader, StaleDescriptorsAreRemovedAndUnusableOnesKept) {
    testsupport::TempDir dir;
    auto file = dir / "runtime.json";
    EXPECT_FALSE(validated_runtime(dir.path()));  // nothing there

    write(file, "{\"protocolVersion\":1,");  // truncated
    EXPECT_FALSE(validated_runtime(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(file));

    write(file, descriptor(2147483000));  // a pid that does not exist
    EXPECT_FALSE(validated_runtime(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(file));

    write(file, descriptor(::getpid()));  // a live process that holds no runtime.lock: the pid was reused
    EXPECT_FALSE(validated_runtime(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(file));

    write(file, descriptor(::getpid(), 2));
    EXPECT_FALSE(validated_runtime(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(file));

    // Alive and locked but silent: five probes, then the error naming the process.
    write(file, descriptor(::getpid(), 1, 43, 1));
    int lock = ::open((dir / "runtime.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    EXPECT_TRUE(runtime_lock_is_held(dir.path()));
    try {
        validated_runtime(dir.path());
        ADD_FAILURE() << "a silent editor was accepted";
    } catch (const AppError& error) {
        EXPECT_EQ(error.text().rfind("Klavora Editor process " + std::to_string(::getpid()) +
                                         " is alive but its control service is unavailable: editor health check: ",
                                     0),
                  0u)
            << error.text();
    }
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(runtime_is_owned_by_identity(dir.path(), {"2026-01-01T00:00:00Z", ::getpid()}));
    EXPECT_FALSE(runtime_is_owned_by_identity(dir.path(), {"2026-01-01T00:00:01Z", ::getpid()}));
    ::close(lock);
}

TEST(EditorClientLeaseFiles, ScanAndPendingLeases) {
    testsupport::TempDir dir;
    EXPECT_FALSE(other_live_client_exists_locked(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(dir / "clients"));
    {
        auto lease = PendingClientLease::register_lease(dir.path());
        EXPECT_TRUE(std::filesystem::exists(client_lease_path(dir.path())));
    }
    EXPECT_FALSE(std::filesystem::exists(client_lease_path(dir.path())));  // dropped before commit
    {
        auto lease = PendingClientLease::register_lease(dir.path());
        lease.commit();
    }
    { auto again = PendingClientLease::register_lease(dir.path()); }  // an earlier committed lease stays
    EXPECT_TRUE(std::filesystem::exists(client_lease_path(dir.path())));
    EXPECT_FALSE(other_live_client_exists_locked(dir.path()));  // only the own lease
    for (const char* name : {"notes.txt", "0", "-12"}) write(dir / "clients" / name, "x");
    write(dir / "clients" / ("+" + std::to_string(::getppid())), "x");
    EXPECT_TRUE(other_live_client_exists_locked(dir.path()));
    EXPECT_TRUE(std::filesystem::exists(dir / "clients/notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "clients/0"));
    EXPECT_FALSE(std::filesystem::exists(dir / "clients/-12"));
    release_client_lease_locked(dir.path());
    EXPECT_FALSE(std::filesystem::exists(client_lease_path(dir.path())));
}
