#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"
#include "KlavoraEditor/engine/delivery/SharedOutputReservation.h"
#include "KlavoraEditor/engine/delivery/StagedDelivery.h"
#include "KlavoraEditor/engine/delivery/tests/FailureOf.h"

#include "platform/fs/fs.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

struct Calls {
    std::vector<std::string> seen;
    std::optional<ExportSourceOutcome> outcome;
    DeliveryRunCallbacks callbacks() {
        DeliveryRunCallbacks c;
        c.checkCancellation = [] {};
        c.setPhase = [](DeliveryPhase) {};
        c.setProgress = [](double) {};
        c.installCancellation = [](std::function<void()>) {};
        c.clearCancellation = [] {};
        c.markOutputCommitted = [this] { seen.push_back("committed"); };
        c.recordSourceOutcome = [this](ExportSourceOutcome o) { outcome = o; };
        return c;
    }
};

std::vector<std::string> names(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

using deliverytest::failureOf;

auto writing(const std::string& text) {
    return [text](const fs::path& staging, const CancellationToken&) {
        EXPECT_EQ(staging.filename().string().rfind(".Out-", 0), 0u);
        EXPECT_EQ(staging.extension(), ".txt");
        std::ofstream(staging) << text;
    };
}

TEST(StagedDelivery, TheOutputAppearsWholeOrNotAtAll) {
    testsupport::TempDir dir;
    const fs::path out = dir / "Out.txt";
    Calls calls;
    runStagedDelivery(out, false, nullptr, calls.callbacks(), writing("one"));
    EXPECT_EQ(platform::fs::read_file(out), "one");
    EXPECT_EQ(calls.seen, std::vector<std::string>{"committed"});
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"Out.txt"});

    // Occupied: refused, and kept; replaced only when asked.
    EXPECT_EQ(failureOf([&] { runStagedDelivery(out, false, nullptr, calls.callbacks(), writing("two")); }),
              "Something already exists at the delivery destination.");
    EXPECT_EQ(platform::fs::read_file(out), "one");
    runStagedDelivery(out, true, nullptr, calls.callbacks(), writing("three"));
    EXPECT_EQ(platform::fs::read_file(out), "three");

    // A failing work step or pre-land check lands nothing and leaves no staged file.
    const fs::path other = dir / "Out2.txt";
    EXPECT_EQ(failureOf([&] {
                  runStagedDelivery(dir / "Out.txt2", false, [] { throw std::runtime_error("not now"); }, calls.callbacks(),
                                    [](const fs::path& staging, const CancellationToken&) { std::ofstream(staging) << "x"; });
              }),
              "not now");
    EXPECT_EQ(failureOf([&] {
                  runStagedDelivery(other, false, nullptr, calls.callbacks(),
                                    [](const fs::path&, const CancellationToken&) { throw TaskCancelled(); });
              }),
              "The operation was cancelled.");
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"Out.txt"});
}

TEST(StagedDelivery, AnOutputReservedByAnotherJobIsNotWritten) {
    testsupport::TempDir dir;
    SharedOutputReservation::processFolder() = dir / "shared" / "output-reservations-v1";
    auto held = SharedOutputReservation::acquire(dir / "Out.txt", std::nullopt, *SharedOutputReservation::processFolder());
    Calls calls;
    EXPECT_EQ(failureOf([&] { runStagedDelivery(dir / "Out.txt", false, nullptr, calls.callbacks(), writing("x")); }),
              "Another running job is writing " + (dir / "Out.txt").string() + ". Pick another output, or wait for it to finish.");
    held->release();
    runStagedDelivery(dir / "Out.txt", false, nullptr, calls.callbacks(), writing("x"));
    EXPECT_EQ(platform::fs::read_file(dir / "Out.txt"), "x");
    SharedOutputReservation::processFolder().reset();
}

}  // namespace
}  // namespace klavora::editor
