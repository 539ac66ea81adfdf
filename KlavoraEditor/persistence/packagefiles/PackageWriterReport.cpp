#include "KlavoraEditor/persistence/packagefiles/PackageWriterReport.h"

namespace klavora::editor {

std::vector<std::string> PackageWriterReport::warnings() const {
    std::vector<std::string> lines;
    if (!missing.empty()) {
        auto n = missing.size();
        lines.push_back(std::to_string(n) + " " + (n == 1 ? "media file was" : "media files were") +
                        " absent and could not be included.");
    }
    if (!missingLUTs.empty()) {
        auto n = missingLUTs.size();
        lines.push_back(std::to_string(n) + " " + (n == 1 ? "LUT file was" : "LUT files were") +
                        " absent and could not be bundled; those grades fall back to the ungraded look.");
    }
    return lines;
}

}  // namespace klavora::editor
