#include "src/agents/providers/status.h"

#include "src/agents/providers/credentials.h"
#include "src/agents/providers/lookup.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <fstream>
#include <sstream>

namespace klavora::providers {
namespace {

using OJson = nlohmann::ordered_json;
constexpr std::string_view kLogTarget = "klavora::providers";
// The claim of OpenAI's identity token that carries the plan.
constexpr const char* kOpenAiAuthClaim = "https://api.openai.com/auth";
constexpr const char* kGithubHost = "github.com";

OJson opt(const std::optional<std::string>& v) { return v ? OJson(*v) : OJson(); }

std::string lossy(const std::string& bytes) {
    std::string out;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(out);
    return out;
}

std::vector<std::string> code_points(std::string_view text) {
    std::vector<std::string> out;
    std::int32_t i = 0, n = static_cast<std::int32_t>(text.size());
    while (i < n) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        out.emplace_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

std::string unicode_trim(std::string_view text) {
    auto points = code_points(text);
    auto is_space = [](const std::string& cp) {
        std::int32_t i = 0;
        UChar32 c;
        U8_NEXT(cp.data(), i, static_cast<std::int32_t>(cp.size()), c);
        return c >= 0 && u_isUWhiteSpace(c);
    };
    std::size_t a = 0, b = points.size();
    while (a < b && is_space(points[a])) ++a;
    while (b > a && is_space(points[b - 1])) --b;
    std::string out;
    for (std::size_t i = a; i < b; ++i) out += points[i];
    return out;
}

std::string collapse_words(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}

std::optional<std::string> string_at(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

OJson codex_record(bool connected, bool installed, std::optional<std::string> provider, std::optional<std::string> plan,
                   std::optional<std::string> auth, std::optional<std::string> account, std::optional<std::string> error) {
    OJson j;
    j["connected"] = connected;
    j["installed"] = installed;
    j["provider"] = opt(provider);
    j["plan"] = opt(plan);
    j["auth"] = opt(auth);
    j["account"] = opt(account);
    j["error"] = opt(error);
    return j;
}

OJson claude_record(bool connected, bool installed, std::optional<std::string> auth, std::optional<std::string> provider,
                    std::optional<std::string> plan, std::optional<std::string> org, std::optional<std::string> account,
                    std::optional<std::string> error) {
    OJson j;
    j["connected"] = connected;
    j["installed"] = installed;
    j["auth"] = opt(auth);
    j["provider"] = opt(provider);
    j["plan"] = opt(plan);
    j["org"] = opt(org);
    j["account"] = opt(account);
    j["error"] = opt(error);
    return j;
}

}  // namespace

std::string mask_secret(std::string_view text) {
    auto trimmed = unicode_trim(text);
    if (trimmed.size() < 9) return "\u2022\u2022\u2022\u2022";
    auto points = code_points(trimmed);
    std::string out;
    for (std::size_t i = 0; i < 4 && i < points.size(); ++i) out += points[i];
    out += "\u2026";
    for (std::size_t i = points.size() >= 4 ? points.size() - 4 : 0; i < points.size(); ++i) out += points[i];
    return out;
}

std::optional<nlohmann::json> decode_jwt_payload(std::string_view token) {
    auto first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    auto rest = token.substr(first + 1);
    auto piece = rest.substr(0, rest.find('.'));
    std::string bytes;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : piece) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-') v = 62;
        else if (c == '_') v = 63;
        else return std::nullopt;  // padding and anything outside the URL-safe alphabet
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    if (bits >= 6 || (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;  // impossible length or stray bits
    auto doc = nlohmann::json::parse(bytes, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

std::string capitalise(std::string_view text) {
    if (text.empty()) return {};
    auto points = code_points(text);
    std::string first;
    icu::UnicodeString::fromUTF8(points[0]).toUpper().toUTF8String(first);
    return first + std::string(text.substr(points[0].size()));
}

std::string prettify_plan(const std::string& text) {
    if (text == "max") return "Claude Max";
    if (text == "pro") return "Claude Pro";
    if (text == "team") return "Claude Team";
    if (text == "enterprise") return "Claude Enterprise";
    return capitalise(text);
}

std::string prettify_api_provider(const std::string& text) {
    if (text == "firstParty") return "Anthropic API";
    if (text == "bedrock") return "AWS Bedrock";
    if (text == "vertex") return "Google Vertex";
    return text;
}

OJson codex_status_blocking(const StatusInputs& in) {
    auto program = in.program.value_or("codex");
    bool installed = executable_resolves(program, in.managed_prefix);
    if (in.method == "api_key") {
        std::optional<std::string> account;
        if (in.key) account = mask_secret(*in.key);
        if (!installed) return codex_record(false, false, "OpenAI API", std::nullopt, "API key", account, "Codex CLI not found.");
        return codex_record(in.key.has_value(), true, "OpenAI API", std::nullopt, "API key", account, in.key_error);
    }
    if (!installed) return codex_record(false, false, std::nullopt, std::nullopt, "OAuth", std::nullopt, "Codex CLI not found.");
    auto command = command_with_augmented_path(program, in.managed_prefix);
    command.argv.insert(command.argv.end(), {"login", "status"});
    platform::process::Output out;
    try {
        out = run_with_timeout(command, std::chrono::seconds(10));
    } catch (const CommandFailure& e) {
        return codex_record(false, true, std::nullopt, std::nullopt, "OAuth", std::nullopt,
                            e.timed_out ? "Codex status check timed out." : "Could not run codex login status.");
    }
    if (!out.status.success()) {
        auto text = lossy(out.out) + "\n" + lossy(out.err);
        std::string lower = text;
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::optional<std::string> error;
        if (lower.find("not logged in") == std::string::npos && lower.find("not signed in") == std::string::npos) {
            auto words = collapse_words(text);
            auto points = code_points(words);
            std::string cut;
            for (std::size_t i = 0; i < points.size() && i < 240; ++i) cut += points[i];
            error = cut.empty() ? "Codex login status failed." : cut;
        }
        return codex_record(false, true, std::nullopt, std::nullopt, "OAuth", std::nullopt, error);
    }
    std::optional<std::string> account, plan;
    std::string auth = "OAuth";
    std::ifstream file(codex_home() / "auth.json");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_object()) {
        if (auto mode = string_at(doc, "auth_mode")) {
            if (*mode == "apikey") auth = "API key";
            else if (*mode != "chatgpt") auth = *mode;
        }
        if (auto tokens = doc.find("tokens"); tokens != doc.end())
            if (auto id_token = string_at(*tokens, "id_token"))
                if (auto payload = decode_jwt_payload(*id_token)) {
                    account = string_at(*payload, "email");
                    if (payload->is_object())
                        if (auto claim = payload->find(kOpenAiAuthClaim); claim != payload->end())
                            if (auto type = string_at(*claim, "chatgpt_plan_type")) plan = capitalise(*type);
                }
    }
    return codex_record(true, true, "OpenAI", plan, auth, account, std::nullopt);
}

OJson claude_status_blocking(const StatusInputs& in) {
    auto program = in.program.value_or("claude");
    bool installed = executable_resolves(program, in.managed_prefix);
    if (in.method == "api_key") {
        std::optional<std::string> account;
        if (in.key) account = mask_secret(*in.key);
        if (!installed)
            return claude_record(false, false, "API key", "Anthropic API", std::nullopt, std::nullopt, account, "Claude CLI not found.");
        return claude_record(in.key.has_value(), true, "API key", "Anthropic API", std::nullopt, std::nullopt, account, in.key_error);
    }
    auto signed_out = [](std::optional<std::string> error) {
        return claude_record(false, true, "OAuth", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::move(error));
    };
    if (!installed)
        return claude_record(false, false, "OAuth", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Claude CLI not found.");
    auto command = command_with_augmented_path(program, in.managed_prefix);
    command.argv.insert(command.argv.end(), {"auth", "status"});
    platform::process::Output out;
    try {
        out = run_with_timeout(command, std::chrono::seconds(10));
    } catch (const CommandFailure& e) {
        logging::warn(kLogTarget, fmt::format("claude auth status failed (timed_out={}): {}", e.timed_out, e.what()));
        return signed_out(e.timed_out ? "Claude status check timed out." : "Could not run claude auth status.");
    }
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(out.out);
    } catch (const nlohmann::json::exception& e) {
        logging::warn(kLogTarget, fmt::format("claude auth status: bad JSON: {}", e.what()));
        return signed_out(fmt::format("Failed to parse Claude auth status: {}", e.what()));
    }
    if (!doc.is_object() || !doc.contains("loggedIn") || !doc["loggedIn"].is_boolean())
        return signed_out("Claude auth status returned an unexpected payload.");
    if (!doc["loggedIn"].get<bool>()) return signed_out(std::nullopt);
    std::optional<std::string> provider, plan;
    if (auto v = string_at(doc, "apiProvider")) provider = prettify_api_provider(*v);
    if (auto v = string_at(doc, "subscriptionType")) plan = prettify_plan(*v);
    return claude_record(true, true, "OAuth", provider, plan, string_at(doc, "orgName"), string_at(doc, "email"), std::nullopt);
}

namespace {

struct GithubAccount {
    std::optional<std::string> state, host, login, token_source, git_protocol, error;
    bool active = false;
    std::vector<std::string> scopes;
};

std::optional<std::string> nonblank(const nlohmann::json& object, const char* key) {
    auto v = string_at(object, key);
    if (!v) return std::nullopt;
    auto t = unicode_trim(*v);
    return t.empty() ? std::nullopt : std::optional<std::string>(t);
}

std::vector<std::string> scopes_from_value(const nlohmann::json& v) {
    std::vector<std::string> out;
    if (v.is_string()) {
        std::stringstream in(v.get<std::string>());
        for (std::string piece; std::getline(in, piece, ',');)
            if (auto t = unicode_trim(piece); !t.empty()) out.push_back(t);
    } else if (v.is_array()) {
        for (const auto& e : v)
            if (e.is_string())
                if (auto t = unicode_trim(e.get<std::string>()); !t.empty()) out.push_back(t);
    }
    return out;
}

OJson github_record(bool connected, bool installed, const GithubAccount* a, std::vector<std::string> missing,
                    std::optional<std::string> error) {
    OJson j;
    j["connected"] = connected;
    j["installed"] = installed;
    j["auth"] = "gh CLI";
    j["host"] = a ? opt(a->host) : OJson();
    j["account"] = a ? opt(a->login) : OJson();
    j["gitProtocol"] = a ? opt(a->git_protocol) : OJson();
    j["tokenSource"] = a ? opt(a->token_source) : OJson();
    j["scopes"] = a ? a->scopes : std::vector<std::string>{};
    j["missingScopes"] = missing;
    j["version"] = nullptr;
    j["error"] = opt(error);
    return j;
}

}  // namespace

OJson github_status_blocking(const std::optional<std::string>& managed_prefix) {
    if (!executable_resolves("gh", managed_prefix)) return github_record(false, false, nullptr, {}, "GitHub CLI not found.");
    auto command = command_with_augmented_path("gh", managed_prefix);
    command.argv.insert(command.argv.end(), {"auth", "status", "--json", "hosts"});
    platform::process::Output out;
    try {
        out = run_with_timeout(command, std::chrono::seconds(8));
    } catch (const CommandFailure& e) {
        return github_record(false, true, nullptr, {}, fmt::format("gh auth status failed: {}", e.what()));
    }
    if (!out.status.success()) {
        auto err = unicode_trim(lossy(out.err));
        if (err.empty())
            err = fmt::format("gh auth status exited {}", out.status.exited ? fmt::format("Some({})", out.status.code) : "None");
        return github_record(false, true, nullptr, {}, err);
    }
    nlohmann::ordered_json doc;
    try {
        doc = nlohmann::ordered_json::parse(out.out);
    } catch (const nlohmann::json::exception& e) {
        return github_record(false, true, nullptr, {}, fmt::format("Could not parse gh auth status JSON: {}", e.what()));
    }
    std::vector<GithubAccount> accounts;
    if (doc.is_object() && doc.contains("hosts") && doc["hosts"].is_object()) {
        for (const auto& [host, list] : doc["hosts"].items()) {
            if (!list.is_array()) continue;
            for (const auto& o : list) {
                if (!o.is_object()) continue;
                GithubAccount a;
                nlohmann::json plain = o;
                a.state = nonblank(plain, "state");
                a.active = plain.contains("active") && plain["active"].is_boolean() && plain["active"].get<bool>();
                a.host = nonblank(plain, "host");
                if (!a.host) a.host = host;
                a.login = nonblank(plain, "login");
                a.token_source = nonblank(plain, "tokenSource");
                if (plain.contains("scopes")) a.scopes = scopes_from_value(plain["scopes"]);
                a.git_protocol = nonblank(plain, "gitProtocol");
                for (const char* key : {"error", "errorMessage", "message"})
                    if (!a.error) a.error = nonblank(plain, key);
                accounts.push_back(std::move(a));
            }
        }
    }
    if (accounts.empty()) return github_record(false, true, nullptr, {}, "No GitHub accounts found. Run gh auth login.");
    auto rank = [](const GithubAccount& a) {
        return std::tuple(a.host != kGithubHost, !a.active, a.state != std::optional<std::string>("success"));
    };
    const GithubAccount* chosen = &accounts[0];
    for (const auto& a : accounts)
        if (rank(a) < rank(*chosen)) chosen = &a;
    if (chosen->state == "success" && chosen->login) {
        std::vector<std::string> missing;
        if (std::find(chosen->scopes.begin(), chosen->scopes.end(), "repo") == chosen->scopes.end()) missing.push_back("repo");
        return github_record(true, true, chosen, missing, std::nullopt);
    }
    std::optional<std::string> error = chosen->error;
    if (!error && chosen->state) error = fmt::format("gh auth status: {}", *chosen->state);
    return github_record(false, true, chosen, {}, error);
}

std::optional<std::string> github_login_blocking(const std::optional<std::string>& managed_prefix) {
    const auto record = github_status_blocking(managed_prefix);
    const auto account = record.find("account");
    if (!record.value("connected", false) || account == record.end() || !account->is_string()) return std::nullopt;
    return account->get<std::string>();
}

}  // namespace klavora::providers
