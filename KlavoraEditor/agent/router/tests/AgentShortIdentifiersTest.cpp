#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace AgentShortIdentifiers;
using nlohmann::json;

// Two identifiers whose short identifiers share their first `shared` characters.
std::pair<std::string, std::string> sharingPrefix(std::size_t shared) {
    std::map<std::string, std::string> byPrefix;
    for (int i = 0;; ++i) {
        std::string id = "id-" + std::to_string(i);
        auto prefix = shortIdentifier(id).substr(0, shared);
        auto [it, fresh] = byPrefix.emplace(prefix, id);
        if (!fresh && shortIdentifier(it->second)[shared] != shortIdentifier(id)[shared]) return {it->second, id};
    }
}

TEST(ShortIdentifiers, HashAndDisplayForms) {
    EXPECT_EQ(shortIdentifier("abc"), "1qa90j880jtg");
    const auto [first, second] = sharingPrefix(4);
    auto display = displayIdentifiers({first, second, "other"});
    EXPECT_EQ(display.at(first), shortIdentifier(first).substr(0, 7));  // never shorter than 7
    EXPECT_EQ(uniquePrefixLengths({"aaaaaaaaa123", "aaaaaaaaa456", "zzzzzzzzzzzz"}),
              (std::map<std::string, std::size_t>{{"aaaaaaaaa123", 10}, {"aaaaaaaaa456", 10}, {"zzzzzzzzzzzz", 7}}));
    EXPECT_EQ(uniquePrefixLengths({"samesamesame", "samesamesame"}).at("samesamesame"), 13u);  // shown in full
}

TEST(ShortIdentifiers, ResolutionRules) {
    const std::set<std::string> known = {"clip-alpha-0001", "clip-alpha-0002", "clip-beta"};
    const auto table = shortIdentifierPairs(known);
    const std::string shortBeta = shortIdentifier("clip-beta");
    EXPECT_EQ(resolveIdentifier(shortBeta.substr(0, 7), known, table), "clip-beta");
    EXPECT_EQ(resolveIdentifier(shortBeta.substr(0, 6), known, table), shortBeta.substr(0, 6));  // too short
    std::string upper = shortBeta.substr(0, 8);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(resolveIdentifier(upper, known, table), "clip-beta");
    EXPECT_EQ(resolveIdentifier("CLIP-BET", known, table), "CLIP-BET");  // full prefixes are case-sensitive
    EXPECT_EQ(resolveIdentifier("clip-bet", known, table), "clip-beta");
    try {
        resolveIdentifier("clip-alpha", known, table);
        ADD_FAILURE();
    } catch (const ToolRefusal& refusal) {
        EXPECT_EQ(refusal.message(), "Id 'clip-alpha' is ambiguous: it matches 2 items. Re-read timeline_read or "
                                     "media_list for current ids.");
        EXPECT_EQ(refusal.kind(), RefusalKind::invalidValue);
    }
    const ResultNames names = {{"intro", "clip-beta"}, {"gone", "clip-removed"}};
    EXPECT_EQ(resolveIdentifier("@intro", known, table, &names), "clip-beta");
    EXPECT_THROW(resolveIdentifier("@gone", known, table, &names), ToolRefusal);
    EXPECT_EQ(resolveIdentifier("@intro", known, table), "@intro");  // no names: an ordinary text
}

TEST(ShortIdentifiers, WalkExpandsOnlyIdentifierPositions) {
    const std::set<std::string> known = {"clip-beta"};
    const auto table = shortIdentifierPairs(known);
    const std::string s = shortIdentifier("clip-beta").substr(0, 7);
    const json args = {{"clipIds", {s, 4}}, {"clipId", 12}, {"label", s}, {"moves", {{{"clipId", s}}}}};
    const json expanded = resolveIdentifiers(args, known, table);
    EXPECT_EQ(expanded["clipIds"], json({"clip-beta", 4}));
    EXPECT_EQ(expanded["clipId"], 12);
    EXPECT_EQ(expanded["label"], s);
    EXPECT_EQ(expanded["moves"][0]["clipId"], "clip-beta");
}

TEST(ShortIdentifiers, RepliesShowKnownUuidsShortAndOthersInFull) {
    const std::string known = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string stranger = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
    const auto out = rewriteIdentifiers({ToolReplyBlock::makeText("[\"" + known + "\",\"" + stranger + "\"]"),
                                         ToolReplyBlock::makeImage(known, "image/jpeg")},
                                        {known});
    EXPECT_EQ(out[0].text, "[\"" + shortIdentifier(known).substr(0, 7) + "\",\"" + stranger + "\"]");
    EXPECT_EQ(out[1].base64, known);
}

// A reply naming many identifiers, two of them alike in their first 8 short characters: the text
// shows each one as displayIdentifiers does, and leaves near-misses of the UUID shape alone.
TEST(ShortIdentifiers, RepliesUseTheDisplayFormsOfTheWholeSet) {
    auto uuid = [](unsigned i) {
        char id[37];
        std::snprintf(id, sizeof id, "%08x-%04x-4000-8000-%012x", i * 2654435761u, i % 65536, i * 7919u);
        return std::string(id);
    };
    std::vector<std::string> ids;
    std::map<std::string, std::string> byPrefix;
    for (unsigned i = 0; ids.size() < 2; ++i) {
        auto [it, fresh] = byPrefix.emplace(shortIdentifier(uuid(i)).substr(0, 8), uuid(i));
        if (!fresh) ids = {it->second, uuid(i)};
    }
    for (unsigned i = 0; i < 3000; ++i) ids.push_back(uuid(i));
    const std::set<std::string> known(ids.begin(), ids.end());
    const auto display = displayIdentifiers(known);
    EXPECT_GT(display.at(ids[0]).size(), 8u);
    std::string text = "-0f8fad5b-d9cb-469f-a165-70867728950";  // cut short
    std::string expected = text;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        text += i % 3 == 0 ? ",\"" + ids[i] + "\"" : ids[i];
        expected += i % 3 == 0 ? ",\"" + display.at(ids[i]) + "\"" : display.at(ids[i]);
    }
    EXPECT_EQ(rewriteIdentifiers({ToolReplyBlock::makeText(text)}, known)[0].text, expected);
}

TEST(ShortIdentifiers, KnownIdentifiersCoverTheSessionsHandles) {
    test_support::SessionFixture f;
    routertest::addSampleTimelines(*f.session);
    auto all = f.session->timelines;
    all[0].tracks[0].clips[0].linkGroupId = "link-1";
    all[0].tracks[0].clips[1].captionGroupId = "captions-1";
    f.session->assignTimelines(all);
    EXPECT_EQ(knownIdentifiers(*f.session),
              (std::set<std::string>{"tl-1", "tl-2", "v1", "a", "b", "link-1", "captions-1"}));
}

}  // namespace
}  // namespace klavora::editor
