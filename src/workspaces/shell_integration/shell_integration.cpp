#include "src/workspaces/shell_integration/shell_integration.h"

#include "platform/fs/fs.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

#include <charconv>
#include <fstream>
#include <unistd.h>

#ifndef KLAVORA_SHELL_INTEGRATION_SOURCE_DIR
#define KLAVORA_SHELL_INTEGRATION_SOURCE_DIR ""
#endif

namespace klavora::shell_integration {
namespace {

constexpr std::string_view kLogTarget = "klavora::shell_integration";
constexpr std::size_t kIdLimit = 64, kProgramLimit = 256, kLabelLimit = 2048;

// The source tree's own copy, used when nothing was staged (a build run from its tree).
stdfs::path development_dir() { return stdfs::path(KLAVORA_SHELL_INTEGRATION_SOURCE_DIR) / "resources" / "zsh"; }

std::optional<std::string> read_file(const stdfs::path& path) {
    try {
        return platform::fs::read_file(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<std::string> components_without_dots(const stdfs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        auto text = part.string();
        if (text.empty() || text == "." || text == "/") continue;
        parts.push_back(std::move(text));
    }
    return parts;
}

bool same_components(const stdfs::path& a, const stdfs::path& b) {
    return components_without_dots(a) == components_without_dots(b);
}

bool same_folder(const stdfs::path& a, const stdfs::path& b) {
    if (same_components(a, b)) return true;
    std::error_code ea, eb;
    auto ca = stdfs::canonical(a, ea);
    auto cb = stdfs::canonical(b, eb);
    return !ea && !eb && ca == cb;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

bool dropped_from_text(char32_t cp) {
    return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F;
}

}  // namespace

stdfs::path zsh_dir() { return app_home::app_data() / "terminal-shell-integration-v2" / "zsh"; }

bool is_complete(const stdfs::path& folder) {
    for (auto name : kZshFiles) {
        std::error_code ec;
        if (!stdfs::is_regular_file(folder / name, ec)) return false;
    }
    return true;
}

std::optional<stdfs::path> active_dir() {
    try {
        if (auto staged = zsh_dir(); is_complete(staged)) return staged;
    } catch (const std::exception&) {
        // No data folder: only the source tree's copy can serve.
    }
    if (auto dev = development_dir(); !std::string_view(KLAVORA_SHELL_INTEGRATION_SOURCE_DIR).empty() && is_complete(dev))
        return dev;
    return std::nullopt;
}

void stage_into(const stdfs::path& source_dir, const stdfs::path& destination) {
    std::error_code ec;
    stdfs::create_directories(destination, ec);
    if (ec) throw AppError::other(fmt::format("create zsh dir {}: {}", destination.string(), ec.message()));
    for (auto name : kZshFiles) {
        const auto source = source_dir / name;
        const auto target = destination / name;
        auto bytes = read_file(source);
        if (!bytes) continue;
        if (auto current = read_file(target); current && *current == *bytes) continue;
        const auto temp = destination / fmt::format(".{}.staging-{}", name, ::getpid());
        auto fail = [&](const std::string& cause) {
            std::error_code ignored;
            stdfs::remove(temp, ignored);
            throw AppError::other(fmt::format("stage {} \u2192 {}: {}", source.string(), target.string(), cause));
        };
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
            out.flush();
            if (!out) fail(std::error_code(errno, std::generic_category()).message());
        }
        stdfs::rename(temp, target, ec);
        if (ec) fail(ec.message());
        logging::debug(kLogTarget, fmt::format("staged shell-integration {} \u2192 {}", source.string(), target.string()));
    }
}

void stage_from_resources(const stdfs::path& resources) {
    stdfs::path destination;
    try {
        destination = zsh_dir();
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
    stage_into(resources / "zsh", destination);
}

bool is_integration_zdotdir(const stdfs::path& path) {
    if (path.empty()) return true;
    auto parts = components_without_dots(path);
    if (parts.size() < 2 || parts.back() != "zsh") return false;
    const auto& parent = parts[parts.size() - 2];
    if (parent == "terminal-shell-integration-v2" || parent == "terminal-shell-integration") return true;
    if (parent != "resources" || parts.size() < 3) return false;
    const auto tree = stdfs::path(KLAVORA_SHELL_INTEGRATION_SOURCE_DIR).filename().string();
    return !tree.empty() && parts[parts.size() - 3] == tree;
}

std::vector<EnvChange> zsh_env_changes(const stdfs::path& integration_dir, const std::optional<stdfs::path>& user_zdotdir) {
    std::vector<EnvChange> changes;
    for (auto var : kPrivateVars) changes.push_back({std::string(var), std::nullopt});
    if (user_zdotdir && !is_integration_zdotdir(*user_zdotdir) && !same_folder(*user_zdotdir, integration_dir))
        changes.push_back({"KLAVORA_ZSH_USER_ZDOTDIR", user_zdotdir->string()});
    changes.push_back({"ZDOTDIR", integration_dir.string()});
    return changes;
}

std::vector<EnvChange> no_integration_env_changes(const std::optional<std::string>& own_zdotdir) {
    std::vector<EnvChange> changes;
    for (auto var : kPrivateVars) changes.push_back({std::string(var), std::nullopt});
    if (own_zdotdir && is_integration_zdotdir(*own_zdotdir)) changes.push_back({"ZDOTDIR", std::nullopt});
    return changes;
}

std::optional<ShellMarker> parse_osc(const std::vector<std::string_view>& params) {
    if (params.size() >= 2 && params[0] == "133" && params[1].size() == 1) {
        switch (params[1][0]) {
        case 'A': return PromptStart{};
        case 'B': return PromptEnd{};
        case 'C': return CommandStart{};
        case 'D': return CommandDone{params.size() == 2 ? std::nullopt : parse_exit_code(params[2])};
        default: return std::nullopt;
        }
    }
    if (params.size() >= 3 && params[0] == "8668" && params[1] == "klavora" && params[2] == "command")
        return parse_command_fields(std::vector<std::string_view>(params.begin() + 3, params.end()));
    return std::nullopt;
}

CommandInfo parse_command_fields(const std::vector<std::string_view>& fields) {
    CommandInfo info;
    for (auto field : fields) {
        if (field.empty()) continue;
        auto eq = field.find('=');
        if (eq == std::string_view::npos) continue;
        auto key = field.substr(0, eq);
        auto value = field.substr(eq + 1);
        if (key == "id") info.id = decode_text(value, kIdLimit);
        else if (key == "program") info.program = decode_text(value, kProgramLimit);
        else if (key == "label") info.label = decode_text(value, kLabelLimit);
    }
    return info;
}

std::optional<std::string> decode_text(std::string_view bytes, std::size_t limit) {
    std::string raw;
    for (std::size_t i = 0; i < bytes.size() && raw.size() < limit + 4; ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && is_hex(bytes[i + 1]) && is_hex(bytes[i + 2])) {
            raw += static_cast<char>(hex_value(bytes[i + 1]) * 16 + hex_value(bytes[i + 2]));
            i += 2;
        } else {
            raw += bytes[i];
        }
    }
    auto text = utf8::lossy(raw);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        i += utf8::decode(text, i, cp);
        if (utf8::is_white_space(cp)) cp = ' ';
        if (dropped_from_text(cp)) continue;
        std::string piece;
        utf8::append(piece, cp);
        if (out.size() + piece.size() > limit) break;
        out += piece;
    }
    auto trimmed = utf8::trim(out);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::int32_t> parse_exit_code(std::string_view bytes) {
    if (!utf8::valid(bytes)) return std::nullopt;
    auto text = utf8::trim(bytes);
    if (text.empty() || text.size() > 11) return std::nullopt;
    std::size_t start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    std::int64_t value = 0;
    auto digits = text.substr(start);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (text[0] == '-') value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace klavora::shell_integration
