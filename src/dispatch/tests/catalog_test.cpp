#include "src/dispatch/catalog.h"
#include "src/dispatch/commands.h"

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

TEST(DispatchCatalog, RegisteredCommandsMatchTheirCatalogueEntry) {
    auto table = application_commands();
    for (const auto& name : table->names()) {
        const CatalogEntry* e = catalog_find(name);
        ASSERT_NE(e, nullptr) << name << " is not an application command";
        EXPECT_EQ(mode_name(e->mode), mode_name(table->find(name)->mode)) << name;
    }
    EXPECT_EQ(unregistered(*table).size() + table->size(), catalog().size());
}

}  // namespace
}  // namespace klavora::dispatch
