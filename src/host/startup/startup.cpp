#include "src/host/startup/startup.h"

#include "src/storage/app_home/app_home.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/host/startup/logging_setup.h"
#include "src/storage/migration/migration.h"

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace klavora::startup {
namespace {

constexpr std::string_view kLogTarget = "klavora::startup";

}  // namespace

void fatal(std::string_view label, std::string_view description) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(label.size()), label.data(),
                 static_cast<int>(description.size()), description.data());
    std::fflush(stderr);
    std::_Exit(kFatalStatus);
}

Outcome prepare(const Options& options) {
    try {
        app_home::normalize_user_data_case();
    } catch (const std::exception&) {
        // Repairing the folder's letter case is best effort.
    }
    try {
        app_home::app_data();
    } catch (const std::exception& e) {
        fatal("resolve app data dir", e.what());
    }
    try {
        app_home::user_data();
    } catch (const std::exception& e) {
        fatal("resolve user data dir", e.what());
    }

    try {
        install_logging();
    } catch (const std::exception& e) {
        fatal("failed to set global default subscriber", e.what());
    }
    if (!options.console_log) logging::set_console_enabled(false);
    logging::info("klavora::app", fmt::format("starting {}", options.program));

    try {
        migration::ensure_migrated();
    } catch (const std::exception& e) {
        logging::error(kLogTarget, "ensure migrated failed", {{"error", e.what()}});
        fatal("ensure migrated", e.what());
    }
    try {
        app_home::repair_permissions();
    } catch (const std::exception& e) {
        logging::error(kLogTarget, "repair permissions failed", {{"error", e.what()}});
        fatal("repair permissions", e.what());
    }

    try {
        db::Db::open();
    } catch (const AppError& e) {
        if (e.kind() != AppError::Kind::LegacyDatabase) fatal("open chat db", e.what());
        logging::error(kLogTarget, "startup stopped to preserve legacy database", {{"version", e.version()}});
        if (options.on_legacy_database) options.on_legacy_database(e.version());
        return Outcome::LegacyDatabase;
    } catch (const std::exception& e) {
        fatal("open chat db", e.what());
    }
    return Outcome::Ready;
}

}  // namespace klavora::startup
