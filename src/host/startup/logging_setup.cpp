#include "src/host/startup/logging_setup.h"

#include "src/storage/app_home/app_home.h"
#include "src/base/logging/logging.h"
#include "src/base/logging/size_ring.h"

#include <cstdio>
#include <cstdlib>

namespace klavora::startup {

std::unique_ptr<logging::SizeRingAppender> jsonl_log_layer() {
    std::filesystem::path dir;
    try {
        dir = app_home::app_data();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "logging::jsonl_layer: app_data resolve failed: %s\n", e.what());
        return nullptr;
    }
    std::filesystem::path logs = dir / "logs";
    std::error_code ec;
    std::filesystem::create_directories(logs, ec);
    if (ec) {
        std::fprintf(stderr, "logging::jsonl_layer: create logs dir failed: %s\n", ec.message().c_str());
        return nullptr;
    }
    try {
        return std::make_unique<logging::SizeRingAppender>(logs / "core.jsonl");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "logging::jsonl_layer: open appender failed: %s\n", e.what());
        return nullptr;
    }
}

void install_logging() {
    const char* no_color = std::getenv("NO_COLOR");
    logging::install_destination(logging::Filter::from_env(), !(no_color && *no_color), jsonl_log_layer());
}


}  // namespace klavora::startup
