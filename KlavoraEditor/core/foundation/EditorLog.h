#pragma once
// The editor's log as the package and document layers need it: a level, a category and a line.
// The application shell installs the real sink; until then lines go to standard error.
// Tests install a capturing sink.

#include <functional>
#include <string>
#include <string_view>

namespace klavora::editor {

class EditorLog {
public:
    enum class Level { debug = 1, info = 2, warning = 3, error = 4 };
    using Sink = std::function<void(Level, std::string_view category, std::string_view message)>;

    static void write(Level level, std::string_view category, std::string_view message);
    static void warning(std::string_view category, std::string_view message) { write(Level::warning, category, message); }
    static void error(std::string_view category, std::string_view message) { write(Level::error, category, message); }
    // Returns the previous sink; an empty sink restores standard error.
    static Sink setSink(Sink sink);
};

}  // namespace klavora::editor
