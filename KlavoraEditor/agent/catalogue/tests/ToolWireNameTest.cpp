#include "KlavoraEditor/agent/catalogue/ToolReply.h"
#include "KlavoraEditor/agent/catalogue/ToolWireName.h"

#include <gtest/gtest.h>

#include <set>

namespace klavora::editor {
namespace {

TEST(ToolWireName, EveryToolRoundTripsAndNamesAndLabelsAreDistinct) {
    std::set<std::string_view> names, labels;
    int mutating = 0;
    for (auto tool : allTools()) {
        EXPECT_EQ(toolFromWireName(wireName(tool)), tool);
        names.insert(wireName(tool));
        labels.insert(activityLabel(tool));
        mutating += isMutatingTool(tool) ? 1 : 0;
    }
    EXPECT_EQ(names.size(), kToolCount);
    EXPECT_EQ(labels.size(), kToolCount);
    EXPECT_EQ(mutating, 26);
    EXPECT_EQ(activityLabel(ToolWireName::clipsCut), "Splitting clips");
    EXPECT_EQ(activityLabel(ToolWireName::timelineExtract), "Cutting ranges");
    EXPECT_EQ(activityLabel(ToolWireName::undo), "Undoing edit");
    EXPECT_EQ(activityLabel(ToolWireName::transcriptRead), "Transcribing");
    EXPECT_FALSE(isMutatingTool(ToolWireName::projectControl));
    EXPECT_TRUE(isMutatingTool(ToolWireName::undo));
}

TEST(ToolWireName, MatchesOnlyTheExactWireName) {
    for (const char* text : {"Timeline_read", " timeline_read", "timeline_read ", "timeline-read", "timelineRead", ""})
        EXPECT_FALSE(toolFromWireName(text)) << text;
}

TEST(RefusalKind, WireNamesRoundTripExactly) {
    for (auto kind : kAllRefusalKinds) EXPECT_EQ(refusalKindFromWireName(refusalKindWireName(kind)), kind);
    EXPECT_EQ(refusalKindWireName(RefusalKind::sourceTooShort), "source_too_short");
    EXPECT_FALSE(refusalKindFromWireName("Stale_context"));
    EXPECT_FALSE(refusalKindFromWireName("unknownField"));
}

}  // namespace
}  // namespace klavora::editor
