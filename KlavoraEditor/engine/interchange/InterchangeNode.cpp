#include "KlavoraEditor/engine/interchange/InterchangeNode.h"

namespace klavora::editor {

InterchangeNode InterchangeNode::text(std::string tag, std::string value, std::vector<std::pair<std::string, std::string>> attributes) {
    return {std::move(tag), std::move(attributes), std::move(value), {}};
}

InterchangeNode InterchangeNode::element(std::string tag, std::vector<InterchangeNode> body,
                                         std::vector<std::pair<std::string, std::string>> attributes) {
    return {std::move(tag), std::move(attributes), std::nullopt, std::move(body)};
}

void escapeXML(const std::string& text, std::string& output) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        if (i + length > size) length = 1;
        char32_t scalar = lead;
        if (length == 2) scalar = (lead & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
        if (length == 3) scalar = (lead & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
        if (length == 4) scalar = (lead & 0x07) << 18 | (bytes[i + 1] & 0x3F) << 12 | (bytes[i + 2] & 0x3F) << 6 | (bytes[i + 3] & 0x3F);
        switch (scalar) {
        case U'"': output += "&quot;"; break;
        case U'&': output += "&amp;"; break;
        case U'\'': output += "&apos;"; break;
        case U'<': output += "&lt;"; break;
        case U'>': output += "&gt;"; break;
        default: {
            const bool allowed = scalar == 0x9 || scalar == 0xA || scalar == 0xD || (scalar >= 0x20 && scalar <= 0xD7FF) ||
                                 (scalar >= 0xE000 && scalar <= 0xFFFD) || (scalar >= 0x10000 && scalar <= 0x10FFFF);
            // Bytes that are not UTF-8 pass through; the document's encoding check refuses them.
            if (allowed || (lead >= 0x80 && length == 1)) output.append(text, i, length);
        }
        }
        i += length;
    }
}

void appendXML(const InterchangeNode& node, int depth, std::string& output) {
    output.append(static_cast<std::size_t>(depth) * 2, ' ');
    output += "<" + node.tag;
    for (const auto& [name, value] : node.attributes) {
        output += " " + name + "=\"";
        escapeXML(value, output);
        output += "\"";
    }
    if (node.value) {
        output += ">";
        escapeXML(*node.value, output);
        output += "</" + node.tag + ">";
        return;
    }
    if (node.body.empty()) {
        output += "/>";
        return;
    }
    output += ">";
    for (const auto& child : node.body) {
        output += "\n";
        appendXML(child, depth + 1, output);
    }
    output += "\n";
    output.append(static_cast<std::size_t>(depth) * 2, ' ');
    output += "</" + node.tag + ">";
}

}  // namespace klavora::editor
