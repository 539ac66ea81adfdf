#include "GlimmetAutomationKit/clipboard/ClipboardPayloads.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace glimmet {
namespace {

namespace B = ClipboardPayloadBuilder;

std::string failure(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ClipboardServiceError& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(ClipboardPayloads, TextBytesAndBase64BecomeRequests) {
    auto text = B::textRequest("", "also", true);
    ASSERT_EQ(text.representations.size(), 2u);
    EXPECT_EQ(text.representations[0], (ClipboardRepresentation{"public.plain-text", ""}));
    EXPECT_EQ(text.representations[1].utiIdentifier, "public.utf8-plain-text");
    EXPECT_EQ(text.alsoText, "also");
    EXPECT_TRUE(text.allowLarge);
    EXPECT_EQ(failure([] { B::textRequest("\xff"); }), "Failed to write to clipboard: Unable to encode text as UTF-8.");
    EXPECT_EQ(B::base64Request("aGk=", "public.data").representations[0].data, "hi");
    for (const char* bad : {"aG!k", "aGk", "a===", "a=bc"})
        EXPECT_EQ(failure([&] { B::base64Request(bad, "public.data"); }), "Failed to write to clipboard: Invalid base64 payload.") << bad;
}

TEST(ClipboardPayloads, FilesAreReadWithinTheLimitAndTyped) {
    testsupport::TempDir tmp;
    std::ofstream(tmp / "shot.PNG") << std::string(10, 'p');
    std::ofstream(tmp / "blob") << "b";
    auto exact = B::dataRequest(tmp / "shot.PNG", std::nullopt, std::nullopt, false, 10);
    EXPECT_EQ(exact.representations[0].utiIdentifier, "public.png");
    EXPECT_EQ(B::dataRequest(tmp / "blob", std::nullopt).representations[0].utiIdentifier, "public.data");
    EXPECT_EQ(failure([&] { B::dataRequest(tmp / "shot.PNG", std::nullopt, std::nullopt, false, 9); }),
              "Clipboard write blocked: size 10 bytes exceeds 9 bytes. Use allowLarge to override.");
    EXPECT_EQ(failure([&] { B::dataRequest(tmp / "shot.PNG", std::nullopt, "abc", false, 12); }),
              "Clipboard write blocked: size 13 bytes exceeds 12 bytes. Use allowLarge to override.");
    EXPECT_EQ(failure([&] { B::dataRequest(tmp / "blob", std::nullopt, "ab", false, -1); }),
              "Clipboard write blocked: size 2 bytes exceeds -1 bytes. Use allowLarge to override.");
    EXPECT_EQ(B::dataRequest(tmp / "shot.PNG", "public.data", std::nullopt, true, 1).representations[0].data.size(), 10u);
    EXPECT_EQ(failure([&] { B::dataRequest(tmp.path(), std::nullopt); }), "Failed to write to clipboard: Path is not a regular file.");
    EXPECT_NE(failure([&] { B::dataRequest(tmp / "missing", std::nullopt); }).find("Unable to open file: "), std::string::npos);
}

TEST(ClipboardPayloads, AFileGrownPastTheLimitIsRefusedButARenameOntoItsPathIsNot) {
    testsupport::TempDir tmp;
    auto path = tmp / "data.bin";
    std::ofstream(path) << std::string(100, 'a');
    ClipboardFileReadHooks grow;
    grow.beforeRead = [&] { std::ofstream(path, std::ios::app) << std::string(10, 'b'); };
    EXPECT_EQ(failure([&] { B::readFile(path, 105, grow); }),
              "Clipboard write blocked: size 110 bytes exceeds 105 bytes. Use allowLarge to override.");
    std::ofstream(path, std::ios::trunc) << "opened";
    ClipboardFileReadHooks swap;
    swap.afterOpen = [&] {
        std::ofstream(tmp / "other") << "replacement";
        std::filesystem::rename(tmp / "other", path);
    };
    EXPECT_EQ(B::readFile(path, std::nullopt, swap), "opened");
}

TEST(ClipboardPayloads, ReadAccessStatusEncodesItsPolicy) {
    nlohmann::ordered_json ask = ClipboardReadAccessStatus{ClipboardReadAccessStatus::Policy::Ask};
    EXPECT_EQ(ask.dump(), R"({"policy":"ask","policy_available":true,"read_admitted":false,"reader_context":"caller_local","contents_read":false})");
    ClipboardReadAccessStatus old{ClipboardReadAccessStatus::Policy::UnavailableOnOS};
    EXPECT_FALSE(old.policyAvailable());
    EXPECT_TRUE(old.readAdmitted());
    EXPECT_EQ(ClipboardReadAccessStatus::policyFrom("unavailable_on_this_os"), ClipboardReadAccessStatus::Policy::UnavailableOnOS);
    EXPECT_EQ(ClipboardReadAccessStatus::policyFrom("Ask"), std::nullopt);
}

}  // namespace
}  // namespace glimmet
