#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/FreedesktopTrash.h"
#include "KlavoraEditor/persistence/package/PackageError.h"
#include "KlavoraEditor/persistence/package/tests/PackageTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace klavora::editor;
namespace fs = std::filesystem;

TEST(DocumentTrashFolder, MovesEntriesWithInfoAndUniqueNames) {
    documenttest::PrivateHome home;
    fs::create_directories(home / "a/Film.klproject");
    fs::create_directories(home / "b/Film.klproject");
    packagetest::writeFile(home / "a/Film.klproject/document.json", "A");
    auto first = FreedesktopTrash::moveToTrash(home / "a/Film.klproject");
    auto second = FreedesktopTrash::moveToTrash(home / "b/Film.klproject");
    auto trash = home / "home/.local/share/Trash";
    EXPECT_EQ(first, trash / "files/Film.klproject");
    EXPECT_EQ(second, trash / "files/Film.klproject.2");
    EXPECT_EQ(packagetest::readFile(first / "document.json"), "A");
    auto info = packagetest::readFile(trash / "info/Film.klproject.2.trashinfo");
    EXPECT_TRUE(std::regex_match(info, std::regex("\\[Trash Info\\]\nPath=" + (home / "b/Film.klproject").string() +
                                                  "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << info;
    EXPECT_EQ(fs::status(trash).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_THROW(FreedesktopTrash::moveToTrash(home / "missing"), PackageError);
    EXPECT_EQ(packagetest::entries(trash / "info").size(), 2u);
}
