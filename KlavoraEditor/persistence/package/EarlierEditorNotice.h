#pragma once
// The small project.json that tells an earlier editor build where the timeline now lives.

#include <string>
#include <string_view>

namespace klavora::editor {

class EarlierEditorNotice {
public:
    static constexpr int klavoraFormat = 4;
    static constexpr std::string_view timelineFile = "document.json";

    // Always the same bytes: {"klavoraFormat":4,"timelineFile":"document.json"}.
    static std::string encoded();
    // Bytes that read as an object whose "timelineFile" holds a string.
    static bool isNotice(std::string_view bytes);
};

}  // namespace klavora::editor
