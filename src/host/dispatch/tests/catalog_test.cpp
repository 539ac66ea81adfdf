#include "src/host/dispatch/catalog.h"

#include <gtest/gtest.h>

#include <set>

namespace klavora::dispatch {
namespace {

TEST(DispatchCatalog, HoldsEveryCommandOnceWithValidNames) {
    auto entries = catalog();
    EXPECT_EQ(entries.size(), 395u);
    std::set<std::string_view> names;
    std::size_t inline_count = 0;
    for (const auto& e : entries) {
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate " << e.name;
        EXPECT_GE(e.name.size(), 5u) << e.name;
        EXPECT_LE(e.name.size(), 40u) << e.name;
        for (char c : e.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << e.name;
        if (e.mode == Mode::Inline) ++inline_count;
    }
    EXPECT_EQ(inline_count, 87u);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const CatalogEntry& a, const CatalogEntry& b) { return a.name < b.name; }));
}

}  // namespace
}  // namespace klavora::dispatch
