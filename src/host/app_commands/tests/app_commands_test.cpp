#include "src/host/app_commands/app_commands.h"
#include "src/host/dispatch/catalog.h"

#include <gtest/gtest.h>

namespace klavora::dispatch {
namespace {

TEST(AppCommands, RegisteredCommandsMatchTheirCatalogueEntry) {
    auto table = app_commands::application_commands();
    for (const auto& name : table->names()) {
        const CatalogEntry* e = catalog_find(name);
        ASSERT_NE(e, nullptr) << name << " is not an application command";
        EXPECT_EQ(mode_name(e->mode), mode_name(table->find(name)->mode)) << name;
    }
    EXPECT_EQ(unregistered(*table).size() + table->size(), catalog().size());
}

}  // namespace
}  // namespace klavora::dispatch
