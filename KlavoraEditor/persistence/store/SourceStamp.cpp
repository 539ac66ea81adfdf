#include "KlavoraEditor/persistence/store/SourceStamp.h"

#include "KlavoraEditor/core/model/DecodingError.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>

namespace klavora::editor {

namespace {

constexpr const char* kKindNames[] = {"regular", "missing", "unavailable", "other"};

std::optional<std::int64_t> optionalInteger(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) throw DecodingError(key, "expected an integer");
    return it->get<std::int64_t>();
}

}  // namespace

SourceStamp SourceStamp::of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return SourceStamp{errno == ENOENT ? Kind::missing : Kind::unavailable, {}, {}, {}};
    if (!S_ISREG(st.st_mode)) return SourceStamp{Kind::other, {}, {}, {}};
    return SourceStamp{Kind::regular, static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                       static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

nlohmann::json SourceStamp::toJson() const {
    nlohmann::json out = {{"kind", kKindNames[static_cast<int>(kind)]}};
    if (size) out["size"] = *size;
    if (modifiedSeconds) out["modifiedSeconds"] = *modifiedSeconds;
    if (modifiedNanos) out["modifiedNanos"] = *modifiedNanos;
    return out;
}

SourceStamp SourceStamp::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError("", "expected a file stamp object");
    auto kind = value.find("kind");
    if (kind == value.end() || !kind->is_string()) throw DecodingError("kind", "expected a string");
    SourceStamp stamp;
    bool known = false;
    for (int i = 0; i < 4; ++i) {
        if (kind->get<std::string>() == kKindNames[i]) {
            stamp.kind = static_cast<Kind>(i);
            known = true;
        }
    }
    if (!known) throw DecodingError("kind", "unknown kind " + kind->get<std::string>());
    stamp.size = optionalInteger(value, "size");
    stamp.modifiedSeconds = optionalInteger(value, "modifiedSeconds");
    stamp.modifiedNanos = optionalInteger(value, "modifiedNanos");
    return stamp;
}

}  // namespace klavora::editor
