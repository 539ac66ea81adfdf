#include "src/base/logging/logging.h"

#include "src/base/logging/size_ring.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>

namespace klavora::logging {
namespace {

struct Destination {
    Filter filter;
    bool color = true;
    std::atomic<bool> console{true};
    std::unique_ptr<SizeRingAppender> file;
};

std::shared_mutex g_mutex;
std::unique_ptr<Destination> g_destination;
std::mutex g_console_mutex;

struct SpanFrame {
    std::string name;
    Fields fields;
};
thread_local std::vector<SpanFrame> t_spans;

const char* level_name(Level level) {
    switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    }
    return "INFO";
}

const char* level_color(Level level) {
    switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
    }
    return "";
}

std::string timestamp_now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    std::time_t secs = system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

void put_field(nlohmann::ordered_json& object, const Field& field) {
    std::visit([&](const auto& v) { object[field.name] = v; }, field.value);
}

std::string field_text(const FieldValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
            else return fmt::format("{}", v);
        },
        value);
}

nlohmann::ordered_json span_json(const SpanFrame& span) {
    nlohmann::ordered_json object;
    object["name"] = span.name;
    for (const auto& f : span.fields) put_field(object, f);
    return object;
}

std::string json_line(const std::string& ts, Level level, std::string_view target, std::string_view message,
                      const Fields& fields) {
    nlohmann::ordered_json event;
    event["timestamp"] = ts;
    event["level"] = level_name(level);
    event["message"] = std::string(message);
    for (const auto& f : fields) put_field(event, f);
    event["target"] = std::string(target);
    if (!t_spans.empty()) {
        event["span"] = span_json(t_spans.back());
        auto spans = nlohmann::ordered_json::array();
        for (const auto& s : t_spans) spans.push_back(span_json(s));
        event["spans"] = std::move(spans);
    }
    // Invalid UTF-8 in a message must not cost the event.
    return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string console_line(const std::string& ts, Level level, std::string_view target, std::string_view message,
                         const Fields& fields, bool color) {
    std::string line = ts + " ";
    if (color) line += level_color(level);
    line += fmt::format("{:>5}", level_name(level));
    if (color) line += "\x1b[0m";
    for (const auto& s : t_spans) line += " " + s.name;
    line += fmt::format(" {}: {}", target, message);
    for (const auto& f : fields) line += fmt::format(" {}={}", f.name, field_text(f.value));
    line += "\n";
    return line;
}

}  // namespace

bool enabled(Level level, std::string_view target) {
    std::shared_lock lock(g_mutex);
    return g_destination && g_destination->filter.enabled(level, target);
}

void log(Level level, std::string_view target, std::string_view message, Fields fields) {
    std::shared_lock lock(g_mutex);
    Destination* dest = g_destination.get();
    if (!dest || !dest->filter.enabled(level, target)) return;
    const std::string ts = timestamp_now();
    if (dest->console.load(std::memory_order_relaxed)) {
        std::string line = console_line(ts, level, target, message, fields, dest->color);
        std::lock_guard console_lock(g_console_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (dest->file) {
        try {
            dest->file->write(json_line(ts, level, target, message, fields));
        } catch (const std::exception&) {
            // The event is dropped; the next one tries again.
        }
    }
}

Span::Span(std::string name, Fields fields) { t_spans.push_back({std::move(name), std::move(fields)}); }
Span::~Span() { t_spans.pop_back(); }

void install_destination(Filter filter, bool color, std::unique_ptr<SizeRingAppender> file) {
    auto dest = std::make_unique<Destination>();
    dest->filter = std::move(filter);
    dest->color = color;
    dest->file = std::move(file);
    std::unique_lock lock(g_mutex);
    if (g_destination) throw std::runtime_error("a global default log destination is already installed");
    g_destination = std::move(dest);
}

void uninstall_for_tests() {
    std::unique_lock lock(g_mutex);
    g_destination.reset();
}

void set_console_enabled(bool on) {
    std::shared_lock lock(g_mutex);
    if (g_destination) g_destination->console.store(on);
}

}  // namespace klavora::logging
