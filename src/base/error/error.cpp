#include "src/base/error/error.h"

#include <filesystem>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <system_error>

namespace klavora {

AppError AppError::io(std::string_view cause) {
    AppError e(Kind::Io, fmt::format("io: {}", cause));
    e.cause_ = cause;
    return e;
}

AppError AppError::json(std::string_view cause) {
    AppError e(Kind::Json, fmt::format("json: {}", cause));
    e.cause_ = cause;
    return e;
}

AppError AppError::legacy_database(std::int64_t version) {
    return AppError(Kind::LegacyDatabase,
                    fmt::format("saved data uses an older database format (version {}); automatic reset refused",
                                version),
                    version);
}

AppError AppError::other(std::string text) { return AppError(Kind::Other, std::move(text)); }

AppError AppError::from_current_exception() {
    try {
        throw;
    } catch (const AppError& e) {
        return e;
    } catch (const std::filesystem::filesystem_error& e) {
        return io(e.what());
    } catch (const std::system_error& e) {
        return io(e.what());
    } catch (const nlohmann::json::exception& e) {
        return json(e.what());
    } catch (const std::exception& e) {
        return other(e.what());
    } catch (...) {
        return other("unknown error");
    }
}

std::string AppError::debug() const {
    switch (kind_) {
    case Kind::Io:
        return fmt::format("Io({:?})", cause_);
    case Kind::Json:
        return fmt::format("Json({:?})", cause_);
    case Kind::LegacyDatabase:
        return fmt::format("LegacyDatabase {{ version: {} }}", version_);
    case Kind::Other:
        break;
    }
    return fmt::format("Other({:?})", text_);
}

std::string AppError::to_json() const { return nlohmann::json(text_).dump(); }

AppError labelled(std::string_view label, std::string_view cause) {
    return AppError::other(fmt::format("{}: {}", label, cause));
}

}  // namespace klavora
