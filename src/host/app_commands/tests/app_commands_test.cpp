#include "src/host/app_commands/app_commands.h"
#include "src/host/app_commands/composition.h"
#include "src/host/dispatch/catalog.h"

#include <gtest/gtest.h>

#include <functional>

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

namespace klavora::app_commands {
namespace {

// Modules whose state is managed before they are built refuse every call instead of answering as
// if nothing were going on.
TEST(AppCommands, StateOfModulesNotBuiltYetRefuses) {
    std::vector<std::function<void()>> calls = {
        [] { power::KeepAwake().any_claim(); },
        [] { activity_menu::ActivityMenuState().entries(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "call " << i << " answered";
        } catch (const AppError& e) {
            EXPECT_TRUE(std::string(e.what()).ends_with(" not built yet")) << e.what();
        }
    }
}

}  // namespace
}  // namespace klavora::app_commands
