#pragma once
// What a media delivery reports when it ends: the written picture size (zero for sound) and the
// media it had to leave out, with the composition's notes.

#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct DeliveryRunReport {
    double outputWidth = 0;
    double outputHeight = 0;
    std::set<std::string> offlineMediaRefs;
    std::set<std::string> unprocessableMediaRefs;
    std::vector<std::string> notes;
    bool operator==(const DeliveryRunReport&) const = default;
};

}  // namespace klavora::editor
