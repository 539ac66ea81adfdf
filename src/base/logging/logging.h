#pragma once
// The process-wide structured log: events with a level, a target (the module path), a message
// and named fields go to a console sink and to the JSON-lines file `logs/core.jsonl`.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace klavora::logging {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

using FieldValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool>;

struct Field {
    std::string name;
    FieldValue value;
    Field(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    Field(std::string n, std::string_view v) : name(std::move(n)), value(std::string(v)) {}
    Field(std::string n, const char* v) : name(std::move(n)), value(std::string(v)) {}
    Field(std::string n, bool v) : name(std::move(n)), value(v) {}
    Field(std::string n, double v) : name(std::move(n)), value(v) {}
    template <class I, class = std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
    Field(std::string n, I v) : name(std::move(n)) {
        if constexpr (std::is_signed_v<I>) value = static_cast<std::int64_t>(v);
        else value = static_cast<std::uint64_t>(v);
    }
};

using Fields = std::vector<Field>;

// Records an event; cheap when the filter rejects it.
void log(Level level, std::string_view target, std::string_view message, Fields fields = {});
bool enabled(Level level, std::string_view target);

inline void error(std::string_view t, std::string_view m, Fields f = {}) { log(Level::Error, t, m, std::move(f)); }
inline void warn(std::string_view t, std::string_view m, Fields f = {}) { log(Level::Warn, t, m, std::move(f)); }
inline void info(std::string_view t, std::string_view m, Fields f = {}) { log(Level::Info, t, m, std::move(f)); }
inline void debug(std::string_view t, std::string_view m, Fields f = {}) { log(Level::Debug, t, m, std::move(f)); }
inline void trace(std::string_view t, std::string_view m, Fields f = {}) { log(Level::Trace, t, m, std::move(f)); }

// A span: events logged on this thread while it lives carry it (innermost last).
class Span {
public:
    Span(std::string name, Fields fields = {});
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;
};

// A level filter: comma-separated directives, each a level ("error" ... "trace", "off") or
// "target=level" for a module path and everything below it.
class Filter {
public:
    // nullopt-like: returns false when the text is not a valid filter.
    static bool parse(std::string_view text, Filter& out);
    static Filter from_env();   // KLAVORA_LOG, else "info"
    bool enabled(Level level, std::string_view target) const;
    Level max_level() const;

private:
    struct Directive {
        std::string target;   // empty: applies to every target
        int level;            // 0 = off
    };
    std::vector<Directive> directives_;
};

class SizeRingAppender;
// Makes these sinks the process-wide destination. Throws std::runtime_error when one is already
// installed.
void install_destination(Filter filter, bool color, std::unique_ptr<SizeRingAppender> file);
// Tests: removes the installed destination.
void uninstall_for_tests();
// Stops writing to the console (used by programs whose standard output is a protocol channel).
void set_console_enabled(bool enabled);

}  // namespace klavora::logging
