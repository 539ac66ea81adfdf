#include "KlavoraEditor/engine/interchange/InterchangeNode.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

TEST(InterchangeNode, WritesIndentedElementsWithTheirText) {
    InterchangeNode root = InterchangeNode::element(
        "root", {InterchangeNode::text("empty", ""), InterchangeNode::element("none", {}, {{"a", ""}}),
                 InterchangeNode::element("box", {InterchangeNode::text("leaf", "x")}),
                 InterchangeNode{"both", {}, std::string("kept"), {InterchangeNode::text("lost", "y")}}});
    std::string out;
    appendXML(root, 0, out);
    EXPECT_EQ(out, "<root>\n  <empty></empty>\n  <none a=\"\"/>\n  <box>\n    <leaf>x</leaf>\n  </box>\n  <both>kept</both>\n</root>");
}

TEST(InterchangeNode, EscapesAndDropsWhatXmlCannotHold) {
    std::string out;
    escapeXML("&<\">'", out);
    EXPECT_EQ(out, "&amp;&lt;&quot;&gt;&apos;");
    out.clear();
    const std::string mixed = "a\x07" "b\tc\nd\re" "\xEF\xBF\xBF" "f\xE2\x80\x9C";
    escapeXML(mixed, out);
    EXPECT_EQ(out, "ab\tc\nd\ref\xE2\x80\x9C");
}

}  // namespace
}  // namespace klavora::editor
