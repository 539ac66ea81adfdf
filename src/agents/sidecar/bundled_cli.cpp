#include "src/agents/sidecar/bundled_cli.h"

#include "platform/process/process.h"
#include "src/base/error/error.h"
#include "src/agents/sidecar/line_protocol.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace klavora::sidecar {
namespace {

namespace stdfs = std::filesystem;
using json = nlohmann::json;

constexpr const char* kManifestName = "klavora-cli-manifest.json";

bool regular_file_exists(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_regular_file(path, ec);
}

// Parses while refusing a key repeated inside one object.
json parse_without_duplicates(const std::string& text) {
    std::vector<std::set<std::string>> seen;
    json::parser_callback_t callback = [&seen](int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            seen.emplace_back();
            break;
        case json::parse_event_t::object_end:
            seen.pop_back();
            break;
        case json::parse_event_t::key:
            if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
                throw std::runtime_error(fmt::format("duplicate field `{}`", parsed.get<std::string>()));
            break;
        default:
            break;
        }
        return true;
    };
    return json::parse(text, callback);
}

template <class T>
T required(const json& object, const char* key, bool (json::*is_type)() const noexcept, const char* expected) {
    auto it = object.find(key);
    if (it == object.end())
        throw std::runtime_error(fmt::format("missing field `{}` of struct BundledKlavoraCliManifest", key));
    if (!((*it).*is_type)())
        throw std::runtime_error(
            fmt::format("invalid type for `{}`: expected {} in struct BundledKlavoraCliManifest", key, expected));
    return it->get<T>();
}

bool is_hex_digest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<stdfs::path> bundled_klavora_cli_source(const stdfs::path& resource_dir) {
    const auto vendor = resource_dir / "sidecar" / "vendor";
    for (const auto& candidate : {vendor / "path" / "klavora", vendor / "klavora", vendor / "bin" / "klavora"})
        if (regular_file_exists(candidate)) return candidate;
    return std::nullopt;
}

BundledKlavoraCliManifest read_bundled_klavora_cli_manifest(const stdfs::path& tool) {
    std::optional<stdfs::path> manifest_path;
    auto folder = tool.parent_path();
    for (const auto& dir : {folder, folder.parent_path()}) {
        if (dir.empty()) continue;
        if (regular_file_exists(dir / kManifestName)) {
            manifest_path = dir / kManifestName;
            break;
        }
    }
    if (!manifest_path)
        throw AppError::other(fmt::format("The bundled Klavora CLI manifest is missing beside {}", tool.string()));

    std::ifstream in(*manifest_path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw AppError::io(fmt::format("read {}", manifest_path->string()));

    BundledKlavoraCliManifest manifest;
    try {
        json value = parse_without_duplicates(text);
        if (!value.is_object())
            throw std::runtime_error("invalid type: expected struct BundledKlavoraCliManifest");
        auto schema = required<std::uint64_t>(value, "schemaVersion", &json::is_number_unsigned, "u32");
        if (schema > 0xFFFFFFFFULL) throw std::runtime_error("invalid value for `schemaVersion`: expected u32");
        manifest.schema_version = static_cast<std::uint32_t>(schema);
        manifest.name = required<std::string>(value, "name", &json::is_string, "a string");
        manifest.version = required<std::string>(value, "version", &json::is_string, "a string");
        manifest.size = required<std::uint64_t>(value, "size", &json::is_number_unsigned, "u64");
        manifest.sha256 = required<std::string>(value, "sha256", &json::is_string, "a string");
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("Invalid bundled Klavora CLI manifest {}: {}", manifest_path->string(), e.what()));
    }
    bool valid = manifest.schema_version == 1 && manifest.name == "klavora" && !text::trim_ascii(manifest.version).empty() &&
                 manifest.size != 0 && is_hex_digest(manifest.sha256);
    if (!valid)
        throw AppError::other(fmt::format("Invalid bundled Klavora CLI manifest fields: {}", manifest_path->string()));
    return manifest;
}

std::optional<std::string> parse_reported_cli_version(std::string_view output) {
    std::string text = utf8::lossy(output);
    std::string last;
    std::size_t pos = 0;
    const char* blanks = " \t\r\n\f\v";
    while ((pos = text.find_first_not_of(blanks, pos)) != std::string::npos) {
        auto end = text.find_first_of(blanks, pos);
        last = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end;
    }
    auto start = last.find_first_not_of('v');
    if (start == std::string::npos) return std::nullopt;
    return last.substr(start);
}

bool has_instruction_unsafe_character(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '`') return true;
        // U+0080 to U+009F are C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < utf8.size()) {
            auto next = static_cast<unsigned char>(utf8[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

BundledKlavoraCli resolve_authoritative_klavora_cli(const stdfs::path& resource_dir, std::chrono::milliseconds timeout) {
    auto tool = bundled_klavora_cli_source(resource_dir);
    if (!tool) throw AppError::other("The app bundle is missing its Klavora CLI. Reinstall Klavora.");
    auto problem = executable_error(*tool);
    if (!problem) problem = native_executable_error(*tool);
    if (problem)
        throw AppError::other(fmt::format("The bundled Klavora CLI is invalid ({}): {}", tool->string(), *problem));

    auto manifest = read_bundled_klavora_cli_manifest(*tool);
    std::error_code ec;
    auto size = stdfs::file_size(*tool, ec);
    if (ec) throw AppError::io(fmt::format("{}: {}", tool->string(), ec.message()));
    if (size != manifest.size)
        throw AppError::other(fmt::format("Bundled Klavora CLI size mismatch: manifest={}, binary={}", manifest.size, size));
    auto digest = sha256_file(*tool);
    if (!equal_ignoring_ascii_case(digest, manifest.sha256))
        throw AppError::other(
            fmt::format("Bundled Klavora CLI SHA-256 mismatch: expected {}, got {}", manifest.sha256, digest));

    auto canonical = stdfs::canonical(*tool, ec);
    if (ec) throw AppError::other(fmt::format("Resolve bundled Klavora CLI path {}: {}", tool->string(), ec.message()));
    auto path = canonical.string();
    if (!utf8::valid(path)) throw AppError::other("The bundled Klavora CLI path is not valid UTF-8");
    if (has_instruction_unsafe_character(path))
        throw AppError::other("The bundled Klavora CLI path contains instruction-unsafe characters");

    platform::process::SpawnOptions options;
    options.argv = {path, "--version"};
    options.env_set = {{"KLAVORA_NO_UPDATE_CHECK", "1"}, {"KLAVORA_TELEMETRY", "0"}};
    options.stdin_mode = platform::process::Stdio::Null;
    platform::process::Output output;
    try {
        output = platform::process::run(options, timeout);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("Run bundled Klavora CLI --version: {}", e.what()));
    }
    if (!output.status.success())
        throw AppError::other(fmt::format("Bundled Klavora CLI --version failed: {}", text::trim_ascii(utf8::lossy(output.err))));
    auto reported = parse_reported_cli_version(output.out);
    if (!reported) throw AppError::other("Bundled Klavora CLI --version returned no version");
    if (*reported != manifest.version)
        throw AppError::other(
            fmt::format("Bundled Klavora CLI version mismatch: manifest={}, binary={}", manifest.version, *reported));
    return BundledKlavoraCli{path, manifest.version};
}

}  // namespace klavora::sidecar
