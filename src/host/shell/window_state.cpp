#include "src/host/shell/window_state.h"

#include "platform/fs/fs.h"
#include "src/base/logging/logging.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace klavora::shell {
namespace {

constexpr std::string_view kLogTarget = "klavora::shell";
constexpr std::size_t kMaxFileBytes = 1 << 20;

}  // namespace

WindowStateStore::WindowStateStore(std::filesystem::path file, std::vector<std::string> excluded_labels)
    : file_(std::move(file)), excluded_(std::move(excluded_labels)) {
    if (file_.empty()) return;
    try {
        auto doc = nlohmann::json::parse(platform::fs::read_file(file_, kMaxFileBytes));
        for (const auto& [label, value] : doc.items()) {
            WindowGeometry g{value.at("x").get<int>(), value.at("y").get<int>(), value.at("width").get<int>(),
                             value.at("height").get<int>(), value.value("maximized", false)};
            if (remembers(label) && g.width > 0 && g.height > 0) windows_[label] = g;
        }
    } catch (const std::exception& e) {
        if (std::filesystem::exists(file_))
            logging::warn(kLogTarget, "window state unreadable; starting afresh", {{"error", e.what()}});
        windows_.clear();
    }
}

bool WindowStateStore::remembers(const std::string& label) const {
    return !file_.empty() && std::find(excluded_.begin(), excluded_.end(), label) == excluded_.end();
}

std::optional<WindowGeometry> WindowStateStore::get(const std::string& label) const {
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

void WindowStateStore::put(const std::string& label, const WindowGeometry& geometry) {
    if (!remembers(label) || geometry.width <= 0 || geometry.height <= 0) return;
    auto& slot = windows_[label];
    if (slot == geometry) return;
    slot = geometry;
    dirty_ = true;
}

void WindowStateStore::save() {
    if (!dirty_ || file_.empty()) return;
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [label, g] : windows_)
        doc[label] = {{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}, {"maximized", g.maximized}};
    try {
        platform::fs::atomic_write(file_, doc.dump(), 0600);
        dirty_ = false;
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, "window state not saved", {{"error", e.what()}});
    }
}

}  // namespace klavora::shell
