#pragma once
// The installed font families for the font picker, scanned once per run: in the background from
// start-up, or on the spot when the picker asks first. The list is kept on the main thread.

#include <functional>
#include <string>
#include <vector>

namespace klavora::editor::SystemFontCatalog {

struct Family {
    std::string name;
    bool previewable = false;  // the family's face covers "Aa1", so it can show its own name
    bool operator==(const Family&) const = default;
};

// Runs work on the main thread later.
using PostToMain = std::function<void(std::function<void()>)>;

// Starts the background scan once; its result is stored on the main thread through `post`.
void prewarmFonts(const PostToMain& post);
// Main thread only: the kept list, scanned on the spot when there is none yet.
const std::vector<Family>& families();
// The scan itself, in the system's family order.
std::vector<Family> scanFamilies();

} // namespace klavora::editor::SystemFontCatalog
