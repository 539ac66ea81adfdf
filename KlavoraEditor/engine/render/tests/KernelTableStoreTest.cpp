// The lookup-table cache: built once per key, emptied only past its capacity, and the table shapes.
#include "KlavoraEditor/engine/render/KernelTableStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace klavora::editor::render {
namespace {

TEST(KernelTableStore, HoldsCapacityPlusOneThenEmptiesForTheNextNewKey) {
    KernelTableStore<int> store(64);
    std::vector<std::string> built;
    store.setBuiltObserver([&](const std::string& key) { built.push_back(key); });
    for (int i = 0; i < 65; ++i) store.table("k" + std::to_string(i), [i] { return i; });
    EXPECT_EQ(store.size(), 65u);
    EXPECT_EQ(built.size(), 65u);

    // A stored key neither builds nor reports.
    int calls = 0;
    EXPECT_EQ(store.table("k7", [&] { return ++calls; }), 7);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(built.size(), 65u);

    EXPECT_EQ(store.table("new", [] { return -1; }), -1);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_TRUE(store.contains("new"));
    EXPECT_FALSE(store.contains("k0"));
}

TEST(KernelTableStore, ConcurrentCallersBuildOneKeyOnce) {
    KernelTableStore<int> store(4);
    std::atomic<int> builds{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { store.table("same", [&] { return ++builds; }); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(builds.load(), 1);
}

TEST(KernelTableStore, TablesKeepTheirValuesInShape) {
    std::vector<float> cube(33 * 33 * 33 * 4);
    for (std::size_t i = 0; i < cube.size(); ++i) cube[i] = static_cast<float>(i % 97) / 97.0f;
    const RgbaImage image = cubeTableImage(cube, 33);
    EXPECT_EQ(image.extent(), (PixelRect{0, 0, 33, 1089}));
    EXPECT_EQ(image.rowFloats() * sizeof(float), 528u);
    EXPECT_FLOAT_EQ(image.at(5, 40).g, cube[(40 * 33 + 5) * 4 + 1]);

    std::vector<float> curve(256 * 4, 0.25f);
    const RgbaImage row = rowTableImage(curve, 256);
    EXPECT_EQ(row.extent(), (PixelRect{0, 0, 256, 1}));
    EXPECT_FLOAT_EQ(row.at(255, 0).a, 0.25f);
    EXPECT_EQ(&lookupCubeTables(), &lookupCubeTables());
}

}  // namespace
}  // namespace klavora::editor::render
