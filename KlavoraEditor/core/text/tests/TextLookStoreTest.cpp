#include "KlavoraEditor/core/text/TextLookStore.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace klavora::editor {
namespace {

using nlohmann::json;

std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TextLook aLook(std::int64_t fps = 30) {
    TextLook look;
    look.style.fontName = "DejaVu Sans";
    look.motion = makeTextMotion(TextMotion::Preset::fadeIn, 15);
    look.sourceFPS = fps;
    return look;
}

std::string platform_read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

json entry(const std::string& id, const std::string& name, std::int64_t fps = 30) {
    return json{{"id", id}, {"name", name}, {"look", aLook(fps)}};
}

constexpr const char* kId1 = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char* kId2 = "7F9619FF-8B86-D011-B42D-00C04FC964FF";

TEST(TextLookStore, SavingCreatesTheFolderAndFileAndKeepsOrder) {
    testsupport::TempDir dir;
    const auto url = dir / "support" / "KlavoraEditor" / "text-looks-v1.json";
    TextLookStore store(url);
    EXPECT_TRUE(store.looks().empty());
    EXPECT_FALSE(store.loadError());
    int changes = 0;
    store.setOnChange([&] { ++changes; });

    const SavedTextLook first = store.save("  Bold title  ", aLook());
    EXPECT_EQ(first.name, "Bold title");
    EXPECT_EQ(first.id.size(), 36u);
    const SavedTextLook second = store.save("Second", aLook());
    EXPECT_EQ(store.looks().size(), 2u);
    EXPECT_EQ(changes, 2);
    const json file = json::parse(platform_read(url));
    EXPECT_EQ(file["version"], 1);
    EXPECT_EQ(file["looks"][1]["name"], "Second");

    // Replacing keeps the position; renaming to another case of its own name is fine.
    store.save("Replaced", aLook(60), first.id);
    EXPECT_EQ(store.looks()[0].name, "Replaced");
    EXPECT_EQ(store.looks()[0].look.sourceFPS, 60);
    store.rename(first.id, "REPLACED");
    EXPECT_EQ(store.looks()[0].name, "REPLACED");
    EXPECT_EQ(errorOf([&] { store.save("second", aLook()); }),
              "A saved look already has that name. Choose another name or update that look.");
    store.remove(second.id);
    EXPECT_EQ(store.looks().size(), 1u);
    EXPECT_EQ(errorOf([&] { store.remove(second.id); }), "That saved look no longer exists. Refresh the list.");
}

TEST(TextLookStore, NamesAndLimits) {
    testsupport::TempDir dir;
    TextLookStore store(dir / "looks.json");
    const std::string badName = "Name the look with 1 to 80 characters on one line.";
    for (const std::string& name : {std::string(""), std::string("   "), std::string(81, 'x'), std::string("a\nb"),
                                    std::string("a\tb")})
        EXPECT_EQ(errorOf([&] { store.save(name, aLook()); }), badName) << name;
    EXPECT_EQ(errorOf([&] { store.save(std::string(80, 'x'), aLook()); }), "");
    EXPECT_EQ(errorOf([&] { store.save("\U0001F469\u200D\U0001F4BB", aLook()); }), "");  // one character
    EXPECT_EQ(errorOf([&] { store.save("zero", aLook(0)); }), "The saved look has an unsupported frame rate.");
    TextLook placed = aLook();
    placed.style.emphasisWords = std::vector<std::string>{};
    EXPECT_EQ(errorOf([&] { store.save("placed", placed); }), "A saved look cannot contain words or caption placement.");

    for (int i = 2; i < 64; ++i) store.save("Look " + std::to_string(i), aLook());
    ASSERT_EQ(store.looks().size(), 64u);
    EXPECT_EQ(errorOf([&] { store.save("One more", aLook()); }),
              "The library holds up to 64 saved looks. Remove one before saving another.");
    EXPECT_EQ(errorOf([&] { store.save("Renamed", aLook(), store.looks()[5].id); }), "");
    EXPECT_EQ(errorOf([&] { store.save("Gone", aLook(), std::string(kId1)); }),
              "That saved look no longer exists. Refresh the list.");
}

TEST(TextLookStore, FilesItRefuses) {
    testsupport::TempDir dir;
    const auto url = dir / "looks.json";
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"version 2", json{{"version", 2}, {"looks", json::array()}}.dump(),
         "This saved-look library needs a compatible editor version."},
        {"same name in another case", json{{"version", 1}, {"looks", {entry(kId1, "Title"), entry(kId2, "title")}}}.dump(),
         "The saved-look library contains duplicate or invalid entries."},
        {"id not a UUID", json{{"version", 1}, {"looks", {entry("not-a-uuid", "Title")}}}.dump(),
         "The saved-look library contains duplicate or invalid entries."},
        {"frame rate 0", json{{"version", 1}, {"looks", {entry(kId1, "Title", 0)}}}.dump(),
         "The saved look has an unsupported frame rate."},
    };
    for (const Case& c : cases) {
        writeFile(url, c.bytes);
        TextLookStore store(url);
        EXPECT_EQ(store.loadError(), "Saved looks could not be read. The original file has been kept. " + c.message)
            << c.name;
        EXPECT_EQ(platform_read(url), c.bytes) << c.name;  // never rewritten
    }

    // Two ids naming one UUID in different case are two ids.
    std::string lower = kId1;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    writeFile(url, json{{"version", 1}, {"looks", {entry(kId1, "One"), entry(lower, "Two")}}}.dump());
    EXPECT_EQ(TextLookStore(url).looks().size(), 2u);

    // A link is not followed; a folder is not a library.
    std::filesystem::remove(url);
    std::filesystem::create_symlink(dir / "elsewhere.json", url);
    EXPECT_EQ(errorOf([&] { TextLookStore store(url); store.save("x", aLook()); }),
              "The saved-look library could not be opened.");
    std::filesystem::remove(url);
    std::filesystem::create_directory(url);
    EXPECT_EQ(errorOf([&] { TextLookStore(url).readLibrary(); }),
              "The saved-look library must be a regular file smaller than 512 KiB.");
}

TEST(TextLookStore, SizeLimitAndFailedReadsKeepTheList) {
    testsupport::TempDir dir;
    const auto url = dir / "looks.json";
    std::string padded = json{{"version", 1}, {"looks", json::array()}}.dump();
    padded.append(TextLookStore::kMaximumBytes - padded.size(), ' ');
    writeFile(url, padded);
    EXPECT_EQ(errorOf([&] { TextLookStore(url).readLibrary(); }), "");
    writeFile(url, padded + " ");
    EXPECT_EQ(errorOf([&] { TextLookStore(url).readLibrary(); }),
              "The saved-look library must be a regular file smaller than 512 KiB.");

    std::filesystem::remove(url);
    TextLookStore store(url);
    store.save("Kept", aLook());
    writeFile(url, "{ not json");
    store.refresh();
    EXPECT_TRUE(store.loadError());
    ASSERT_EQ(store.looks().size(), 1u);  // what it showed before
    std::filesystem::remove(url);
    store.refresh();
    EXPECT_FALSE(store.loadError());
    EXPECT_TRUE(store.looks().empty());
}

} // namespace
} // namespace klavora::editor
