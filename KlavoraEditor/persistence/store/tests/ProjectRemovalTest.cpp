#include "KlavoraEditor/persistence/store/ProjectRemovalChoice.h"
#include "KlavoraEditor/persistence/store/ProjectStore.h"

#include "KlavoraEditor/persistence/document/ProjectRemovalFailure.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;

class ProjectStoreRemoval : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", dir.path().string()).set("XDG_DATA_HOME", (dir / "data").string());
        fs::create_directories(dir / "data");
        store = ProjectStore::create(dir / "recent-projects.json",
                                     ProjectStore::Environment::immediate([](auto, auto) {}));
        package = dir / "Trip.klproject";
        fs::create_directory(package);
        std::ofstream(package / "document.json") << "{}";
        store->recordOpened(package);
    }

    std::string failureOf(const std::function<void()>& work) {
        try {
            work();
        } catch (const ProjectRemovalFailure& failure) {
            return failure.message();
        }
        return "";
    }

    testsupport::TempDir dir;
    testsupport::EnvGuard env;
    std::shared_ptr<ProjectStore> store;
    fs::path package;
    ProjectRemovalShell shell;
};

TEST_F(ProjectStoreRemoval, ClosedProjectGoesToTheFreedesktopTrash) {
    EXPECT_FALSE(store->moveToTrash(package, shell));
    EXPECT_FALSE(fs::exists(package));
    EXPECT_TRUE(fs::exists(dir / "data" / "Trash" / "files" / "Trip.klproject" / "document.json"));
    EXPECT_TRUE(fs::exists(dir / "data" / "Trash" / "info" / "Trip.klproject.trashinfo"));
    EXPECT_TRUE(store->entries().empty());
    EXPECT_TRUE(shell.deletingProjectPaths.empty());
}

TEST_F(ProjectStoreRemoval, MissingPackageIsForgottenWithoutMoving) {
    fs::remove_all(package);
    EXPECT_TRUE(store->moveToTrash(package, shell));
    EXPECT_TRUE(store->entries().empty());
}

TEST_F(ProjectStoreRemoval, OpeningAndRepeatedRequestsAreRefused) {
    shell.openingProjectPaths[ProjectRemovalShell::projectPathKey(package)] = 1;
    EXPECT_EQ(failureOf([&] { store->moveToTrash(package, shell); }),
              "This project is still opening. Wait for it to finish, then try again.");
    EXPECT_TRUE(shell.deletingProjectPaths.empty());
    shell.openingProjectPaths.clear();

    // The open document's move starts a second request for the same project.
    std::string nested;
    shell.openDocuments = [&] {
        return std::vector<ProjectRemovalShell::OpenDocument>{
            {package, [&](const ProjectRemovalShell::TrashStep& step) {
                 nested = failureOf([&] { store->moveToTrash(dir / "." / "Trip.klproject", shell); });
                 return step(package).has_value();
             }}};
    };
    EXPECT_FALSE(store->moveToTrash(package, shell));
    EXPECT_EQ(nested, "This project is already being moved to the Trash. Wait for that attempt to finish.");
    EXPECT_TRUE(store->entries().empty());
    EXPECT_TRUE(shell.deletingProjectPaths.empty());
}

TEST_F(ProjectStoreRemoval, FailuresKeepOrMoveTheListing) {
    store->trashOperation = [](const fs::path&) -> std::optional<fs::path> {
        throw std::runtime_error("The file manager refused.");
    };
    EXPECT_EQ(failureOf([&] { store->moveToTrash(package, shell); }),
              "The project could not be moved to the Trash and remains in the list. The file manager refused.");
    ASSERT_EQ(store->entries().size(), 1u);

    auto recovery = dir / "Recovered.klproject";
    shell.openDocuments = [&] {
        return std::vector<ProjectRemovalShell::OpenDocument>{
            {package, [&](const ProjectRemovalShell::TrashStep&) -> bool {
                 throw ProjectRemovalFailure("Moved only partly.", recovery);
             }}};
    };
    EXPECT_EQ(failureOf([&] { store->moveToTrash(package, shell); }), "Moved only partly.");
    ASSERT_EQ(store->entries().size(), 1u);
    EXPECT_EQ(store->entries()[0].url, recovery);
    EXPECT_TRUE(shell.deletingProjectPaths.empty());
}

TEST(ProjectStoreRemovalChoice, ConfirmationTitles) {
    EXPECT_EQ(confirmationTitle("Trip", ProjectRemovalChoice::moveToTrash), "Move \"Trip\" to the Trash?");
    EXPECT_EQ(confirmationTitle("Trip", ProjectRemovalChoice::removeFromList), "Remove \"Trip\" from the list?");
}

}  // namespace
}  // namespace klavora::editor
