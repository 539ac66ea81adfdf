#include "KlavoraEditor/engine/delivery/ExportPreparation.h"

#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace klavora::editor {
namespace {

// A preparation whose answer the test gives later.
struct Pending {
    ExportPreparation::Ready ready;
    ExportPreparation::Failed failed;
    ExportPreparation::Prepare prepare() {
        return [this](ExportPreparation::Ready r, ExportPreparation::Failed f) {
            ready = std::move(r);
            failed = std::move(f);
        };
    }
};

struct Handlers {
    std::vector<std::string> calls;
    ExportPreparation::Ready ready() {
        return [this](ExportSourceCapture capture) { calls.push_back("ready " + capture.timelineId); };
    }
    ExportPreparation::Failed failed() {
        return [this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                calls.push_back(std::string("failed ") + e.what());
            }
        };
    }
};

ExportSourceCapture captureOf(const std::string& timelineId) {
    ExportSourceCapture capture;
    capture.timelineId = timelineId;
    return capture;
}

TEST(ExportPreparation, OnePreparationAtATimeAndOnlyTheCurrentOneAnswers) {
    ExportPreparation preparation;
    std::vector<bool> changes;
    preparation.onPreparingChange = [&](bool value) { changes.push_back(value); };
    Handlers handlers;
    Pending first;
    Pending second;
    ASSERT_TRUE(preparation.begin(first.prepare(), handlers.ready(), handlers.failed()));
    EXPECT_TRUE(preparation.isPreparing());
    EXPECT_FALSE(preparation.begin(second.prepare(), handlers.ready(), handlers.failed()));
    EXPECT_FALSE(second.ready);  // the refused one never started

    preparation.cancel();
    EXPECT_FALSE(preparation.isPreparing());
    preparation.cancel();  // idle: nothing observable
    ASSERT_TRUE(preparation.begin(second.prepare(), handlers.ready(), handlers.failed()));
    first.ready(captureOf("late"));  // cancelled: dropped, and the newer attempt goes on
    EXPECT_TRUE(preparation.isPreparing());
    second.ready(captureOf("T1"));
    EXPECT_FALSE(preparation.isPreparing());
    EXPECT_EQ(handlers.calls, std::vector<std::string>{"ready T1"});
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true, false}));
}

TEST(ExportPreparation, FailuresReachTheirHandlerOnceAndCancellationsNone) {
    ExportPreparation preparation;
    Handlers handlers;
    Pending pending;
    ASSERT_TRUE(preparation.begin(pending.prepare(), handlers.ready(), handlers.failed()));
    pending.failed(std::make_exception_ptr(TaskCancelled()));
    EXPECT_FALSE(preparation.isPreparing());
    ASSERT_TRUE(preparation.begin(pending.prepare(), handlers.ready(), handlers.failed()));
    pending.failed(std::make_exception_ptr(std::runtime_error("The shot notes cannot be read.")));
    EXPECT_FALSE(preparation.isPreparing());
    EXPECT_EQ(handlers.calls, std::vector<std::string>{"failed The shot notes cannot be read."});

    // A preparation that outlives its owner calls nothing.
    Pending orphan;
    {
        ExportPreparation gone;
        ASSERT_TRUE(gone.begin(orphan.prepare(), handlers.ready(), handlers.failed()));
    }
    orphan.ready(captureOf("T2"));
    EXPECT_EQ(handlers.calls.size(), 1u);
}

}  // namespace
}  // namespace klavora::editor
