#include "src/base/error/error.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <system_error>

namespace klavora {
namespace {

TEST(AppError, TextAndJsonFormOfEveryVariant) {
    struct Case {
        AppError error;
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {AppError::other(""), "", R"("")"},
        {AppError::other("rename_project: disk \"full\"\\\nretry"), "rename_project: disk \"full\"\\\nretry",
         R"("rename_project: disk \"full\"\\\nretry")"},
        {AppError::legacy_database(1),
         "saved data uses an older database format (version 1); automatic reset refused",
         R"("saved data uses an older database format (version 1); automatic reset refused")"},
        {AppError::legacy_database(-1),
         "saved data uses an older database format (version -1); automatic reset refused",
         R"("saved data uses an older database format (version -1); automatic reset refused")"},
        {AppError::io("No such file or directory"), "io: No such file or directory",
         R"("io: No such file or directory")"},
        {AppError::json("unexpected end"), "json: unexpected end", R"("json: unexpected end")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.c_str());
        EXPECT_EQ(c.error.to_json(), c.json);
        // The web view reads back exactly the text.
        EXPECT_EQ(nlohmann::json::parse(c.error.to_json()).get<std::string>(), c.text);
    }
}

TEST(AppError, OnlyLegacyDatabaseCarriesItsVersion) {
    AppError legacy = AppError::legacy_database(7);
    EXPECT_EQ(legacy.kind(), AppError::Kind::LegacyDatabase);
    EXPECT_EQ(legacy.version(), 7);
    EXPECT_EQ(legacy.debug(), "LegacyDatabase { version: 7 }");
    EXPECT_EQ(AppError::other("x").kind(), AppError::Kind::Other);
}

TEST(AppError, ConvertsWhateverIsBeingHandled) {
    auto convert = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            return AppError::from_current_exception();
        }
        return AppError::other("not thrown");
    };
    AppError io = convert([] { throw std::system_error(ENOENT, std::generic_category(), "open chat.db"); });
    EXPECT_EQ(io.kind(), AppError::Kind::Io);
    EXPECT_EQ(io.text().rfind("io: open chat.db", 0), 0u);

    AppError json = convert([] { auto parsed = nlohmann::json::parse("{"); });
    EXPECT_EQ(json.kind(), AppError::Kind::Json);
    EXPECT_EQ(json.text().rfind("json: ", 0), 0u);

    AppError legacy = convert([] { throw AppError::legacy_database(3); });
    EXPECT_EQ(legacy.kind(), AppError::Kind::LegacyDatabase);
    EXPECT_EQ(legacy.version(), 3);

    AppError other = convert([] { throw std::runtime_error("boom"); });
    EXPECT_EQ(other.kind(), AppError::Kind::Other);
    EXPECT_EQ(other.text(), "boom");

    EXPECT_EQ(labelled("delete_project begin", "database is locked").text(), "delete_project begin: database is locked");
}

}  // namespace
}  // namespace klavora
