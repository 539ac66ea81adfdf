#pragma once
// What writing a portable package collected, copied and left out.

#include <cstdint>
#include <string>
#include <vector>

namespace klavora::editor {

struct PackageWriterReport {
    struct Missing {
        std::string id;
        std::string name;
        bool operator==(const Missing&) const = default;
    };

    std::vector<std::string> collected;  // external entries whose file was staged, in manifest order
    std::int64_t copiedInternal = 0;     // project-relative files copied
    std::vector<Missing> missing;
    std::vector<std::string> missingLUTs;
    std::int64_t totalBytes = 0;

    bool operator==(const PackageWriterReport&) const = default;
    // At most two lines: missing media first, then missing LUTs.
    std::vector<std::string> warnings() const;
};

}  // namespace klavora::editor
