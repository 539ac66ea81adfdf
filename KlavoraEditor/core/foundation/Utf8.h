#pragma once

#include <string_view>

namespace klavora::editor {

class Utf8 {
public:
    // Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    static bool isValid(std::string_view text);
};

}  // namespace klavora::editor
