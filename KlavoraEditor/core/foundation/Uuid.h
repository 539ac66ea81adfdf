#pragma once
// Random (version 4) UUIDs in their upper-case 36-character text form.

#include <string>

namespace klavora::editor {

class Uuid {
public:
    static std::string randomString();
};

}  // namespace klavora::editor
