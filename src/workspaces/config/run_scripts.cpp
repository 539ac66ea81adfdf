#include "src/workspaces/config/run_scripts.h"
#include "src/base/text/text.h"

#include <algorithm>

namespace klavora::config {

std::string shell_quote(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string shell_join(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += shell_quote(w);
    }
    return out;
}

std::vector<std::string> normalize_available_in(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) {
        std::string t(text::trim_ascii(v));
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) {
            return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
        });
        if ((t == "local" || t == "cloud") && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    }
    return out;
}

void refresh_run_script_command(ResolvedRunScript& script) {
    script.command = std::string(text::trim_ascii(script.command));
    script.resolved_command = script.args.empty() ? script.command : script.command + " " + shell_join(script.args);
}

namespace {

OptText non_blank(const std::string& value) {
    if (text::trim_ascii(value).empty()) return std::nullopt;
    return value;
}

void clear_defaults(ResolvedConfig& cfg) {
    for (auto& s : cfg.run_scripts) s.is_default = false;
}

void apply_named(ResolvedConfig& cfg, const std::string& key, const NamedRunScriptLayer& entry) {
    std::string id(text::trim_ascii(key));
    if (id.empty()) return;
    auto cwd = entry.options ? entry.options->cwd : std::nullopt;
    auto it = std::find_if(cfg.run_scripts.begin(), cfg.run_scripts.end(),
                           [&](const ResolvedRunScript& s) { return s.id == id; });
    if (it != cfg.run_scripts.end()) {
        if (entry.is_default.value_or(false)) clear_defaults(cfg);
        if (entry.command) it->command = *entry.command;
        if (entry.args) it->args = *entry.args;
        if (entry.available_in) it->available_in = normalize_available_in(entry.available_in->places);
        if (entry.is_default) it->is_default = *entry.is_default;
        if (entry.icon) it->icon = non_blank(*entry.icon);
        if (cwd) it->cwd = non_blank(*cwd);
        refresh_run_script_command(*it);
        return;
    }
    if (!entry.command || text::trim_ascii(*entry.command).empty()) return;
    ResolvedRunScript script;
    script.id = id;
    script.command = std::string(text::trim_ascii(*entry.command));
    script.args = entry.args.value_or(std::vector<std::string>{});
    if (entry.available_in) script.available_in = normalize_available_in(entry.available_in->places);
    script.is_default = entry.is_default.value_or(false);
    if (script.is_default) clear_defaults(cfg);
    if (cwd) script.cwd = non_blank(*cwd);
    if (entry.icon) script.icon = non_blank(*entry.icon);
    refresh_run_script_command(script);
    cfg.run_scripts.push_back(std::move(script));
}

}  // namespace

void set_legacy_run_script(ResolvedConfig& cfg, std::string_view command) {
    std::string text(text::trim_ascii(command));
    cfg.run_scripts.clear();
    if (text.empty()) {
        cfg.run_script.reset();
        cfg.run_script_origin = RunScriptOrigin::None;
        return;
    }
    ResolvedRunScript script;
    script.id = "run";
    script.command = text;
    script.is_default = true;
    script.resolved_command = text;
    cfg.run_script = text;
    cfg.run_scripts.push_back(std::move(script));
    cfg.run_script_origin = RunScriptOrigin::Legacy;
}

void apply_run_scripts(ResolvedConfig& cfg, const std::optional<ScriptsRunLayer>& run) {
    if (!run) return;
    if (run->command) return set_legacy_run_script(cfg, *run->command);
    if (cfg.run_script_origin != RunScriptOrigin::Named) cfg.run_scripts.clear();
    cfg.run_script_origin = RunScriptOrigin::Named;
    for (const auto& [key, entry] : run->named) apply_named(cfg, key, entry);
}

void finalize_run_scripts(ResolvedConfig& cfg) {
    std::vector<ResolvedRunScript> kept;
    for (auto& s : cfg.run_scripts) {
        bool local = s.available_in.empty() ||
                     std::find(s.available_in.begin(), s.available_in.end(), "local") != s.available_in.end();
        if (text::trim_ascii(s.command).empty() || !local) continue;
        refresh_run_script_command(s);
        kept.push_back(std::move(s));
    }
    cfg.run_scripts = std::move(kept);
}

std::vector<ResolvedRunScript> run_scripts_from_layer(const std::optional<ScriptsRunLayer>& run) {
    ResolvedConfig cfg;
    apply_run_scripts(cfg, run);
    std::vector<ResolvedRunScript> kept;
    for (auto& s : cfg.run_scripts) {
        if (text::trim_ascii(s.command).empty()) continue;
        refresh_run_script_command(s);
        kept.push_back(std::move(s));
    }
    return kept;
}

}  // namespace klavora::config
