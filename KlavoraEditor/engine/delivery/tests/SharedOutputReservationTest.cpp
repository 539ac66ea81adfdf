#include "KlavoraEditor/engine/delivery/SharedOutputReservation.h"
#include "KlavoraEditor/engine/delivery/tests/FailureOf.h"

#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using Claim = SharedOutputReservation::Claim;

using deliverytest::failureOf;

std::vector<std::string> leases(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".lease") names.push_back(entry.path().filename().string());
    return names;
}

// Run as a child process by the tests below: acquires KLAVORA_RESERVATION_OUTPUT and expects the
// outcome KLAVORA_RESERVATION_EXPECT ("refused", "acquired", or "dies" to end holding it).
TEST(OutputReservationTwoProcesses, Child) {
    const char* folder = std::getenv("KLAVORA_RESERVATION_FOLDER");
    const char* output = std::getenv("KLAVORA_RESERVATION_OUTPUT");
    const char* expect = std::getenv("KLAVORA_RESERVATION_EXPECT");
    if (!folder || !output || !expect) GTEST_SKIP() << "only run as a child process";
    std::unique_ptr<SharedOutputReservation> held;
    const std::string failure = failureOf([&] { held = SharedOutputReservation::acquire(output, std::nullopt, folder); });
    if (std::string(expect) == "refused") {
        EXPECT_EQ(failure, "Another running job is writing " + std::string(output) + ". Pick another output, or wait for it to finish.");
    } else {
        EXPECT_EQ(failure, "");
        if (std::string(expect) == "dies") std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
    }
}

bool runChild(const fs::path& folder, const fs::path& output, const std::string& expect) {
    platform::process::SpawnOptions options;
    options.argv = {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=OutputReservationTwoProcesses.Child"};
    options.env_set = {{"KLAVORA_RESERVATION_FOLDER", folder.string()},
                       {"KLAVORA_RESERVATION_OUTPUT", output.string()},
                       {"KLAVORA_RESERVATION_EXPECT", expect}};
    options.stdout_mode = platform::process::Stdio::Null;
    return platform::process::spawn(options).wait().success();
}

TEST(OutputReservationTwoProcesses, ALiveClaimRefusesAnotherProcessAndADeadOneDoesNot) {
    testsupport::TempDir dir;
    const fs::path folder = dir / "runtime-parent" / "output-reservations-v1";
    fs::create_directories(dir / "Out");
    auto held = SharedOutputReservation::acquire(dir / "Out" / "Film.mp4", std::nullopt, folder);
    EXPECT_TRUE(runChild(folder, dir / "out" / "FILM.mp4", "refused"));  // paths compare in lower case
    EXPECT_TRUE(runChild(folder, dir / "Out", "refused"));               // the folder of a claimed file
    EXPECT_TRUE(runChild(folder, dir / "Out" / "Other.mp4", "acquired"));
    held->release();
    EXPECT_TRUE(runChild(folder, dir / "Out" / "Film.mp4", "acquired"));

    // A holder that dies leaves its lease unlocked; the next acquisition removes it.
    EXPECT_TRUE(runChild(folder, dir / "Out" / "Film.mp4", "dies"));
    EXPECT_EQ(leases(folder).size(), 1u);
    auto again = SharedOutputReservation::acquire(dir / "Out" / "Film.mp4", std::nullopt, folder);
    EXPECT_EQ(leases(folder), std::vector<std::string>{again->leaseName()});
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(OutputReservation, ClaimsCoverFoldersPrefixesAndTheirFiles) {
    const Claim folder{1, "/a/out", std::nullopt};
    const Claim shots{1, "/a/out", "shot-"};
    EXPECT_TRUE(folder.covers("/a/out/x.png"));
    EXPECT_FALSE(folder.covers("/a/outer"));
    EXPECT_TRUE(shots.covers("/a/out/shot-0001.png"));
    EXPECT_TRUE(shots.covers("/a/out/shot-x/any"));
    EXPECT_FALSE(shots.covers("/a/out"));
    EXPECT_FALSE(shots.covers("/a/out/take-1.png"));
    EXPECT_TRUE(shots.overlaps(folder));
    EXPECT_TRUE(shots.overlaps(Claim{1, "/a/out", "shot-a"}));
    EXPECT_FALSE(shots.overlaps(Claim{1, "/a/out", "take-"}));
    EXPECT_TRUE(Claim({1, "/", std::nullopt}).covers("/anything"));
    EXPECT_EQ(failureOf([] { Claim{1, "relative", std::nullopt}.validate(); }), "Invalid output reservation record.");
    EXPECT_EQ(failureOf([] { Claim::decode(nlohmann::json{{"version", 2}, {"path", "/a"}}); }), "Invalid output reservation record.");
    EXPECT_EQ(failureOf([] { Claim::decode(nlohmann::json{{"version", 1}, {"path", "/a"}, {"extra", 1}}); }),
              "Invalid output reservation record.");
    EXPECT_EQ(Claim::decode(nlohmann::json{{"version", 1}, {"path", "/a"}, {"prefix", nullptr}}).prefix, std::nullopt);
    EXPECT_EQ(failureOf([] { std::string deep;
        for (int i = 0; i < 450; ++i) deep += "/abcdefghij";
        Claim::canonical(deep, std::nullopt); }), "Invalid output reservation record.");
}

TEST(OutputReservation, RefusesUnsafeFoldersBusyRegistriesAndLostOwnership) {
    testsupport::TempDir dir;
    const fs::path folder = dir / "output-reservations-v1";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(failureOf([&] { SharedOutputReservation::acquire(dir / "a.mp4", std::nullopt, folder); }), "Unsafe output reservation folder.");
    fs::permissions(folder, fs::perms::owner_all);

    auto held = SharedOutputReservation::acquire(dir / "a.mp4", std::nullopt, folder);
    // Another holder of the registry lock keeps acquisitions waiting, for a second at most.
    const int registry = ::open((folder / "registry.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(registry, 0);
    ASSERT_EQ(::flock(registry, LOCK_EX), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { SharedOutputReservation::acquire(dir / "b.mp4", std::nullopt, folder); }),
              "Output reservations are busy. Try again.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    ::close(registry);

    EXPECT_NO_THROW(held->verify(dir / "a.mp4"));
    held->release();
    held->release();
    EXPECT_EQ(failureOf([&] { held->verify(dir / "a.mp4"); }), "The export no longer owns its output reservation.");
    EXPECT_TRUE(leases(folder).empty());

    // The output's folder replaced by a link elsewhere.
    fs::create_directories(dir / "Out");
    auto moving = SharedOutputReservation::acquire(dir / "Out" / "c.mp4", std::nullopt, folder);
    fs::rename(dir / "Out", dir / "Elsewhere");
    fs::create_directories(dir / "Target");
    fs::create_directory_symlink(dir / "Target", dir / "Out");
    EXPECT_EQ(failureOf([&] { moving->verify(dir / "Out" / "c.mp4"); }),
              "The output folder changed while the export was running. Choose the destination again.");

    // Entries that are not leases are left alone.
    std::ofstream(folder / "notes.txt") << "x";
    { std::ofstream(folder / "x.lease") << "x"; }
    fs::permissions(folder / "x.lease", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NO_THROW(SharedOutputReservation::acquire(dir / "d.mp4", std::nullopt, folder));
    EXPECT_TRUE(fs::exists(folder / "x.lease"));
}

TEST(OutputReservation, TheFolderSitsBesideTheEditorRuntimeFolder) {
    const fs::path support = "/home/u/.local/share";
    EXPECT_EQ(SharedOutputReservation::folder({{"KLAVORA_EDITOR_RUNTIME_DIR", "/data/app/editor-runtime"}}, support, false, "com.klavora.zem"),
              fs::path("/data/app/output-reservations-v1"));
    EXPECT_EQ(SharedOutputReservation::folder({{"KLAVORA_EDITOR_RUNTIME_DIR", "~/rt"}, {"HOME", "/home/u"}}, support, false, "id"),
              fs::path("/home/u/output-reservations-v1"));
    EXPECT_EQ(SharedOutputReservation::folder({{"KLAVORA_APP_DATA", "/data/app"}}, support, false, "id"),
              fs::path("/data/app/output-reservations-v1"));
    EXPECT_EQ(SharedOutputReservation::folder({{"PATH", "/bin"}}, support, false, "com.klavora.zem"),
              support / "com.klavora.zem" / "output-reservations-v1");
    EXPECT_EQ(SharedOutputReservation::folder({{"KLAVORA_APP_DATA", "/data/app"}}, support, true, "id"),
              support / "id" / "output-reservations-v1");
}

}  // namespace
}  // namespace klavora::editor
