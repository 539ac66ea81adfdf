#include "KlavoraEditor/core/text/SystemFontCatalog.h"

#include "platform/graphics/fonts.h"

#include <pthread.h>

#include <optional>
#include <thread>

namespace klavora::editor::SystemFontCatalog {

namespace {

std::optional<std::vector<Family>>& kept() {
    static std::optional<std::vector<Family>> list;
    return list;
}

// The background scan's thread, joined when the process ends.
struct ScanThread {
    std::jthread thread;
    bool started = false;
};
ScanThread& scanThread() {
    static ScanThread scan;
    return scan;
}

} // namespace

std::vector<Family> scanFamilies() {
    std::vector<Family> out;
    for (const std::string& name : platform::graphics::family_names())
        out.push_back({name, platform::graphics::family_covers(name, "Aa1")});
    return out;
}

void prewarmFonts(const PostToMain& post) {
    ScanThread& scan = scanThread();
    if (scan.started) return;
    scan.started = true;
    scan.thread = std::jthread([post] {
        pthread_setname_np(pthread_self(), "klavora-fonts");
        auto list = scanFamilies();
        post([list = std::move(list)]() mutable { kept() = std::move(list); });
    });
}

const std::vector<Family>& families() {
    if (!kept()) kept() = scanFamilies();
    return *kept();
}

} // namespace klavora::editor::SystemFontCatalog
