#pragma once
// Remembers the size and position of each window across runs, by window label, in one JSON file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::shell {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const WindowGeometry&) const = default;
};

class WindowStateStore {
public:
    // An unreadable or damaged file counts as empty; it is replaced at the next save.
    WindowStateStore(std::filesystem::path file, std::vector<std::string> excluded_labels);

    bool remembers(const std::string& label) const;
    std::optional<WindowGeometry> get(const std::string& label) const;
    // Ignored for labels that are not remembered, and for sizes that cannot be a window's.
    void put(const std::string& label, const WindowGeometry& geometry);
    // Writes the file when something changed; failures are logged, never thrown.
    void save();

private:
    std::filesystem::path file_;
    std::vector<std::string> excluded_;
    std::map<std::string, WindowGeometry> windows_;
    bool dirty_ = false;
};

}  // namespace klavora::shell
