#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"
#include "KlavoraEditor/agent/v2/AgentEditReceipts.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

std::string codeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const AgentRecipeFailure& failure) {
        return failure.code() + ": " + failure.message();
    }
    return "";
}

TEST(AgentEditReceipts, NamedReceiptsAreFoundPerSessionAndEvictedOldestSettledFirst) {
    test_support::SessionFixture one, two;
    AgentEditReceipts receipts(3, 2);
    auto first = receipts.begin(*one.session, "r1", "d1");
    EXPECT_EQ(codeOf([&] { receipts.begin(*one.session, "r2", "d2"); }),
              "operation_pending: This project's preceding edit is still being saved. Retry the same request after it "
              "finishes.");
    EXPECT_FALSE(receipts.hasPendingSave(*two.session));  // another session is not held up
    first->pending = false;
    EXPECT_EQ(receipts.lookup(*one.session, "r1"), first);
    EXPECT_EQ(receipts.lookup(*two.session, "r1"), nullptr);

    auto second = receipts.begin(*two.session, "r1", "d2");  // pending: skipped by eviction
    receipts.begin(*one.session, "r2", "d3")->pending = false;
    receipts.begin(*one.session, "r3", "d4")->pending = false;  // a fourth: the oldest settled one goes
    EXPECT_EQ(receipts.lookup(*one.session, "r1"), nullptr);
    EXPECT_EQ(receipts.retiredDigest(*one.session, "r1"), "d1");
    EXPECT_EQ(receipts.lookup(*two.session, "r1"), second);
    EXPECT_EQ(receipts.liveCount(), 3u);

    receipts.retire("x", "1");
    receipts.retire("y", "2");  // the third retired digest pushes the oldest out
    EXPECT_FALSE(receipts.retiredDigest(*one.session, "r1"));
}

TEST(AgentEditReceipts, ClosedSessionsArePurgedWithoutRetiringAndUnnamedReceiptsBlockUntilFinished) {
    test_support::SessionFixture kept;
    AgentEditReceipts receipts;
    {
        test_support::SessionFixture gone;
        receipts.begin(*gone.session, "r", "d")->pending = false;
    }
    receipts.begin(*kept.session, "s", "e")->pending = false;
    EXPECT_EQ(receipts.liveCount(), 1u);
    auto unnamed = receipts.beginUnnamed(*kept.session);
    EXPECT_EQ(codeOf([&] { receipts.beginUnnamed(*kept.session); }),
              "operation_pending: This project's preceding edit is still being saved. Retry after it finishes.");
    receipts.finishUnnamed(unnamed);
    EXPECT_FALSE(receipts.hasPendingSave(*kept.session));
}

}  // namespace
}  // namespace klavora::editor
