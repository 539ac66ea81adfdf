// The byte-bounded store: replacing values, least recently used eviction that spares retained and
// protected keys, and the once-only source of an entry dropped for space.
#include "KlavoraEditor/ui/timeline/cards/BoundedDerivativeStore.h"

#include <gtest/gtest.h>

#include <string>

namespace klavora::editor {
namespace {

using Store = BoundedDerivativeStore<std::string>;

Store store(int64_t budget) {
    return Store(budget, [](const std::string& value) { return static_cast<int64_t>(value.size()); });
}

TEST(BoundedDerivativeStore, ReplacingBooksTheDifference) {
    Store s = store(100);
    s.store("aaaa", "k");
    s.store("aaaaaaaaaa", "k");
    EXPECT_EQ(s.residentCost(), 10);
    ASSERT_NE(s.value("k"), nullptr);
    EXPECT_EQ(*s.value("k"), "aaaaaaaaaa");
    const uint64_t tick = s.tick();
    EXPECT_EQ(s.value("missing"), nullptr);
    EXPECT_EQ(s.tick(), tick);  // a miss stamps nothing
}

TEST(BoundedDerivativeStore, EvictsOldestFirstAndSparesRetainedAndProtected) {
    Store s = store(10);
    for (const char* key : {"a", "b", "c", "d"}) s.store("xxxx", key);
    EXPECT_EQ(s.residentCost(), 16);  // storing alone never evicts
    s.value("a");                     // a becomes the most recent
    s.evictOverBudget({});
    EXPECT_EQ(s.residentCost(), 8);
    EXPECT_TRUE(s.holds("a"));
    EXPECT_TRUE(s.holds("d"));
    EXPECT_FALSE(s.holds("b"));
    EXPECT_FALSE(s.holds("c"));

    Store kept = store(4);
    kept.store("xxxxxxxx", "big");
    kept.store("xx", "small");
    kept.retained = {"big"};
    kept.evictOverBudget({"small"});
    EXPECT_TRUE(kept.holds("big"));  // over budget, but nothing may go
    EXPECT_TRUE(kept.holds("small"));
    kept.retained.clear();
    kept.evictOverBudget({});
    EXPECT_FALSE(kept.holds("big"));  // larger than the whole budget and no longer kept
}

TEST(BoundedDerivativeStore, EvictedSourceIsHandedOutOnce) {
    Store s = store(4);
    s.setSource("/media/a.mov", "a");
    s.store("xxxx", "a");
    s.store("xxxx", "b");  // no source
    s.value("b");
    s.evictOverBudget({"b"});
    EXPECT_FALSE(s.holds("a"));
    EXPECT_EQ(s.takeEvictedSource("a"), std::filesystem::path("/media/a.mov"));
    EXPECT_EQ(s.takeEvictedSource("a"), std::nullopt);

    s.evictOverBudget({});
    s.store("xxxxxxxx", "c");
    s.evictOverBudget({});
    EXPECT_FALSE(s.isEvicted("c"));  // dropped without a source: nothing to rebuild from
    EXPECT_EQ(s.takeEvictedSource("c"), std::nullopt);

    const uint64_t tick = s.tick();
    s.forget("a");
    s.removeAll();
    EXPECT_EQ(s.tick(), tick);
    EXPECT_EQ(s.residentCost(), 0);
}

}  // namespace
}  // namespace klavora::editor
