#pragma once
// Records the log in a file for the life of the capture, and reads it back.

#include "src/base/logging/logging.h"
#include "src/base/logging/size_ring.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
public:
    // `level` is the lowest level recorded ("debug", "info", ...).
    explicit LogCapture(std::filesystem::path file, const std::string& level = "debug") : path_(std::move(file)) {
        klavora::logging::Filter filter;
        klavora::logging::Filter::parse(level, filter);
        klavora::logging::install_destination(filter, false, std::make_unique<klavora::logging::SizeRingAppender>(path_));
        klavora::logging::set_console_enabled(false);
    }
    ~LogCapture() { klavora::logging::uninstall_for_tests(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The message of every recorded event, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& event : events()) result.push_back(event["message"].get<std::string>());
        return result;
    }
    // "LEVEL message" of every recorded event, in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        for (const auto& event : events())
            result.push_back(event.value("level", "") + " " + event["message"].get<std::string>());
        return result;
    }
    bool contains(const std::string& message) const {
        auto all = messages();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

private:
    std::vector<nlohmann::json> events() const {
        std::ifstream in(path_);
        std::vector<nlohmann::json> result;
        for (std::string line; std::getline(in, line);) {
            auto event = nlohmann::json::parse(line, nullptr, false);
            if (event.is_object() && event.contains("message") && event["message"].is_string())
                result.push_back(std::move(event));
        }
        return result;
    }

    std::filesystem::path path_;
};

}  // namespace testsupport
