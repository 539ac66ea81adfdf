#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace klavora::editor {

class Utf8 {
public:
    // Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValid(std::string_view text);
    // The first `limit` Unicode scalars of UTF-8 text, and whether more followed.
    static std::pair<std::string_view, bool> leadingScalars(std::string_view text, std::size_t limit);
};

}  // namespace klavora::editor
