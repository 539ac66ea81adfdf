#pragma once
// The composer's log lines: category "stage", at the levels the build's messages name
// (1 info, 3 and 4 error, 5 fault).

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <string>
#include <string_view>

namespace klavora::editor {

struct StageLog {
    static constexpr std::string_view kCategory = "stage";
    static void write(int level, const std::string& message) {
        const EditorLog::Level mapped = level <= 0   ? EditorLog::Level::debug
                                        : level <= 2 ? EditorLog::Level::info
                                                     : EditorLog::Level::error;
        EditorLog::write(mapped, kCategory, message);
    }
};

}  // namespace klavora::editor
