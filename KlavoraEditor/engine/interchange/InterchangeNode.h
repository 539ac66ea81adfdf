#pragma once
// The element tree of both timeline interchange writers and its one XML text form: two spaces of
// indentation per level, text elements on one line, empty containers as "<tag/>", and escaping that
// keeps only the characters XML 1.0 allows.

#include <string>
#include <utility>
#include <optional>
#include <vector>

namespace klavora::editor {

struct InterchangeNode {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::optional<std::string> value;  // a text element; its body is then ignored
    std::vector<InterchangeNode> body;

    // A text element, and a container.
    static InterchangeNode text(std::string tag, std::string value, std::vector<std::pair<std::string, std::string>> attributes = {});
    static InterchangeNode element(std::string tag, std::vector<InterchangeNode> body = {},
                                   std::vector<std::pair<std::string, std::string>> attributes = {});
};

void appendXML(const InterchangeNode& node, int depth, std::string& output);
void escapeXML(const std::string& text, std::string& output);

}  // namespace klavora::editor
