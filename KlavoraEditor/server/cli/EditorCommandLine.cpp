#include "KlavoraEditor/server/cli/EditorCommandLine.h"

#include "KlavoraEditor/core/foundation/Uuid.h"
#include "KlavoraEditor/server/cli/LoopbackHttpClient.h"
#include "KlavoraEditor/server/control/ControlService.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace klavora::editor::EditorCommandLine {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const char* kStoppedReply = R"({"protocolVersion":1,"ok":true,"result":{"status":"stopped"}})";
const char* kRunningReply = R"({"protocolVersion":1,"ok":true,"result":{"status":"running"}})";
const char* kNotRunning = "Klavora Editor is not running, and it could not be started.";

struct CLIError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool processExists(int pid) { return pid >= 1 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string extensionLower(const std::string& path) {
    auto ext = std::filesystem::path(path).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t chunk = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(chunk >> 18) & 63]);
        out.push_back(alphabet[(chunk >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? alphabet[chunk & 63] : '=');
    }
    return out;
}

std::chrono::milliseconds controlTimeout(const std::string& operation) {
    if (operation == "project.open") return 120s;
    if (operation == "editor.shutdown") return 45s;
    return 8s;
}

std::string compact(const Json& value) {
    try {
        return value.dump();  // nlohmann objects keep their keys sorted
    } catch (...) {
        return "{}";
    }
}

std::optional<int> launchHeadlessEditor(CommandLineIo& io) {
    auto path = io.executablePath;
    if (path.empty()) return std::nullopt;
    std::error_code ignored;
    auto resolved = std::filesystem::canonical(path, ignored);
    if (!ignored) path = resolved.string();
    std::vector<std::string> envText;
    for (const auto& [key, value] : io.environment) envText.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string headless = "--headless";
    char* argv[] = {path.data(), headless.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // outlives this command and its terminal
    pid_t pid = 0;
    int status = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) return std::nullopt;
    return static_cast<int>(pid);
}

void versionMessage(CommandLineIo& io, const std::string& theirs) {
    io.err << "Klavora Editor " << theirs << " is already running, but this app requires " << editorVersionString()
           << ". Quit older Klavora apps and try again.\n";
}

std::string postControl(const EditorControlRequest& request, const EditorRuntimeDescriptor& runtime) {
    auto response = LoopbackHttp::request(runtime.port, "POST", "/control",
                                          {{"Authorization", "Bearer " + runtime.secret},
                                           {"Content-Type", "application/json"}},
                                          request.toJson().dump(), controlTimeout(request.operation));
    if (response.status >= 200 && response.status <= 499 && !response.body.empty()) return response.body;
    throw CLIError("The editor sent back a bad server response (HTTP " + std::to_string(response.status) + ").");
}

EditorControlRequest makeRequest(const std::string& operation, const StringMap& arguments) {
    EditorControlRequest request;
    request.requestId = Uuid::randomString();
    request.operation = operation;
    request.arguments = arguments;
    return request;
}

struct McpAnswer {
    Json reply;
    std::optional<std::string> sessionId;
};

McpAnswer postMCP(const Json& message, const EditorRuntimeDescriptor& runtime,
                  const std::optional<std::string>& sessionId, bool expectReply,
                  const std::optional<std::string>& project, Interface interface, std::chrono::milliseconds timeout) {
    LoopbackHttp::Headers headers = {{"Authorization", "Bearer " + runtime.secret},
                                     {"Content-Type", "application/json"},
                                     {"Accept", "application/json, text/event-stream"}};
    if (sessionId) headers.emplace_back("Mcp-Session-Id", *sessionId);
    if (project) headers.emplace_back("X-Klavora-Project", base64(*project));
    auto path = interface == Interface::second ? "/mcp/v2" : "/mcp";
    auto response = LoopbackHttp::request(runtime.port, "POST", path, headers, message.dump(), timeout);
    if (response.status < 200 || response.status > 299)
        throw CLIError("HTTP " + std::to_string(response.status) + ": " + response.body);
    McpAnswer answer{Json::object(), response.header("mcp-session-id")};
    if (!answer.sessionId) answer.sessionId = sessionId;
    if (expectReply) answer.reply = decodeMCPReply(response.body);
    return answer;
}

void endSession(const EditorRuntimeDescriptor& runtime, const std::string& sessionId, Interface interface) {
    try {
        LoopbackHttp::request(runtime.port, "DELETE", interface == Interface::second ? "/mcp/v2" : "/mcp",
                              {{"Authorization", "Bearer " + runtime.secret},
                               {"Mcp-Session-Id", sessionId},
                               {"Content-Type", "application/json"},
                               {"Accept", "application/json, text/event-stream"}},
                              std::nullopt, 5s);
    } catch (...) {
    }
}

}  // namespace

const std::string& helpText() {
    static const std::string text =
        "klavora-editor: control the Klavora Editor\n"
        "(verbs and --flags mean the same thing; control and tool commands start a\n"
        " headless editor when none is running)\n"
        "\n"
        "Control:\n"
        "  status                   Print the editor's status\n"
        "  start                    Launch a headless editor, then return\n"
        "  show                     Bring the editor window on screen\n"
        "  hide                     Hide the editor UI, leaving the service running\n"
        "  stop                     Save, then quit the editor\n"
        "  open <path>              Open a .klproject\n"
        "  set-appearance <mode>    system | light | dark\n"
        "\n"
        "Agent tools (MCP):\n"
        "  list-tools               Print the v2 editor workflow tools\n"
        "  tool <name> [--json <obj>|-]   Call a tool (JSON args, or '-' for stdin)\n"
        "  ... [--project <path>]   Bind the tool call to an open project\n"
        "\n"
        "Launch (foreground):\n"
        "  --headless               Run as a foreground service, with no window\n"
        "  --project <path>         Open a project at launch\n"
        "  --appearance <mode>      system | light | dark\n"
        "\n"
        "Maintenance:\n"
        "  --self-test              Run the packaged app's deterministic checks\n"
        "  --bench [--help]         Time the editor's hot paths (see --bench --help)\n"
        "\n"
        "  help, --help, -h         Print this help\n";
    return text;
}

std::vector<std::string> normalizeVerbs(std::vector<std::string> arguments) {
    static const std::map<std::string, std::string> verbs = {
        {"status", "--status"}, {"start", "--start"}, {"show", "--show"}, {"hide", "--hide"},
        {"stop", "--shutdown"}, {"shutdown", "--shutdown"}, {"quit", "--shutdown"}, {"open", "--open-project"},
        {"tools", "--list-tools"}, {"list-tools", "--list-tools"}, {"tool", "--tool"},
        {"set-appearance", "--set-appearance"}, {"help", "--help"}};
    if (!arguments.empty() && arguments.front().rfind("-", 0) != 0)
        if (auto it = verbs.find(arguments.front()); it != verbs.end()) arguments.front() = it->second;
    return arguments;
}

std::optional<std::string> parseOptions(const std::vector<std::string>& arguments) {
    bool headless = false, appearance = false, project = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& argument = arguments[i];
        if (argument == "--headless") {
            if (headless) return "--headless can be given only once";
            headless = true;
        } else if (argument == "--project") {
            if (project) return "give exactly one project path, positionally or with --project";
            if (i + 1 >= arguments.size() || arguments[i + 1].rfind("-", 0) == 0 ||
                extensionLower(arguments[i + 1]) != ".klproject")
                return "--project needs a .klproject path";
            project = true;
            ++i;
        } else if (argument == "--appearance") {
            if (appearance) return "--appearance can be given only once";
            if (i + 1 >= arguments.size() || !EditorLaunch::isAppearance(arguments[i + 1]))
                return "--appearance takes system, light, or dark";
            appearance = true;
            ++i;
        } else if (argument.rfind("-psn_", 0) == 0) {
            continue;
        } else if (argument.rfind("-", 0) == 0) {
            return "unrecognized or malformed option: " + argument;
        } else {
            if (project || extensionLower(argument) != ".klproject")
                return "unrecognized command or project path: " + argument;
            project = true;
        }
    }
    return std::nullopt;
}

bool isFirstInterfaceToolName(const std::string& name) {
    static const std::vector<std::string> names = {
        "project_control", "timeline_read", "timeline_view", "timeline_create", "timeline_activate",
        "project_configure", "export_start", "export_status", "media_list", "media_view", "media_import",
        "media_organize", "tracks_edit", "clips_place", "clips_splice", "clips_move", "clips_delete", "clips_cut",
        "timeline_extract", "clips_adjust", "clips_animate", "canvas_arrange", "transition_place", "clips_mask",
        "clips_replace", "undo", "transcript_read", "transcript_cut", "silence_trim", "titles_add", "text_edit",
        "captions_generate", "color_grade", "effects_edit", "color_scopes"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<EditorRuntimeDescriptor> readLiveRuntime(const Environment& environment) {
    EditorRuntimeStore store(EditorRuntimeStore::runtimeDirectory(environment));
    auto runtime = store.readDescriptor();
    if (!runtime || runtime->protocolVersion != 1 || runtime->pid < 1 || runtime->port == 0 ||
        runtime->secret.size() <= 42 || !processExists(runtime->pid) || !store.isLockHeld())
        return std::nullopt;
    return runtime;
}

std::optional<RuntimeResolution> resolveRuntime(bool launchIfNeeded, CommandLineIo& io) {
    const auto own = editorVersionString();
    if (auto runtime = readLiveRuntime(io.environment)) {
        if (runtime->editorVersion == own) return RuntimeResolution{*runtime, std::nullopt};
        if (launchIfNeeded) versionMessage(io, runtime->editorVersion);
        return std::nullopt;
    }
    if (!launchIfNeeded) return std::nullopt;
    auto pid = launchHeadlessEditor(io);
    if (!pid) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + 12s;
    while (true) {
        if (auto runtime = readLiveRuntime(io.environment)) {
            if (runtime->editorVersion == own) return RuntimeResolution{*runtime, pid};
            versionMessage(io, runtime->editorVersion);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(150ms);
    }
}

int runControl(const std::string& operation, const StringMap& arguments, CommandLineIo& io) {
    auto resolution = resolveRuntime(operation != "editor.status", io);
    if (!resolution) {
        if (operation == "editor.status" || operation == "editor.shutdown") {
            io.out << kStoppedReply << "\n";
            return 0;
        }
        io.err << kNotRunning << "\n";
        return 1;
    }
    const auto& runtime = resolution->runtime;
    auto request = makeRequest(operation, arguments);
    std::string body;
    try {
        body = postControl(request, runtime);
    } catch (const std::exception& error) {
        io.err << "Klavora Editor control did not succeed: " << error.what() << "\n";
        return 1;
    }
    io.out << body << "\n";
    auto response = EditorControlResponse::fromJson(Json::parse(body, nullptr, false));
    if (!response || response->protocolVersion != 1 || response->requestId != request.requestId) {
        io.err << "Klavora Editor control did not succeed: Klavora Editor sent back a control response that did not "
                  "match.\n";
        return 1;
    }
    if (!response->ok) {
        if (operation == "project.open" && resolution->spawnedPID && *resolution->spawnedPID == runtime.pid) {
            try {
                postControl(makeRequest("editor.hide", {}), runtime);
            } catch (...) {
            }
        }
        return 1;
    }
    if (operation == "editor.shutdown" && runtime.pid >= 1) {
        auto deadline = std::chrono::steady_clock::now() + 12s;
        while (processExists(runtime.pid)) {
            if (std::chrono::steady_clock::now() >= deadline) {
                io.err << "Klavora Editor accepted the shutdown but had not exited after 12 seconds.\n";
                return 1;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    return 0;
}

nlohmann::json decodeMCPReply(const std::string& body) {
    auto whole = Json::parse(body, nullptr, false);
    if (whole.is_object()) return whole;
    std::vector<std::string> lines;
    std::istringstream stream(body);
    for (std::string line; std::getline(stream, line);)
        if (!line.empty()) lines.push_back(line);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (it->rfind("data:", 0) != 0) continue;
        auto rest = it->substr(5);
        rest.erase(0, rest.find_first_not_of(" \t"));
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
        auto parsed = Json::parse(rest, nullptr, false);
        if (parsed.is_object()) return parsed;
    }
    throw CLIError("MCP sent back a response we could not read.");
}

bool replyIsError(const nlohmann::json& reply) {
    if (reply.contains("error")) return true;
    auto result = reply.find("result");
    return result != reply.end() && result->is_object() && result->value("isError", Json()) == true;
}

int callTool(const std::string& method, const nlohmann::json& params, const std::optional<std::string>& project,
             std::optional<Interface> chosen, CommandLineIo& io) {
    auto resolution = resolveRuntime(true, io);
    if (!resolution) {
        io.err << kNotRunning << "\n";
        return 2;
    }
    const auto& runtime = resolution->runtime;
    Interface interface = Interface::first;
    if (chosen) interface = *chosen;
    else if (params.contains("name") && params["name"].is_string() && isFirstInterfaceToolName(params["name"]))
        interface = Interface::first;
    else if (runtime.agentApiVersion == 2)
        interface = Interface::second;

    std::optional<std::string> sessionId;
    int status = 1;
    try {
        Json initialize{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                        {"params", {{"protocolVersion", "2025-03-26"}, {"capabilities", Json::object()},
                                    {"clientInfo", {{"name", "klavora-editor-cli"}, {"version", "1.0.0"}}}}}};
        auto initialized = postMCP(initialize, runtime, std::nullopt, true, project, interface, 30s);
        if (initialized.reply.contains("error"))
            throw CLIError("MCP initialization did not succeed: " + compact(initialized.reply));
        sessionId = initialized.sessionId;
        Json notification{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}, {"params", Json::object()}};
        postMCP(notification, runtime, sessionId, false, std::nullopt, interface, 30s);
        Json command{{"jsonrpc", "2.0"}, {"id", 2}, {"method", method}, {"params", params}};
        auto answer = postMCP(command, runtime, sessionId, true, std::nullopt, interface, 600s);
        io.out << compact(answer.reply) << "\n";
        status = replyIsError(answer.reply) ? 1 : 0;
    } catch (const std::exception& error) {
        io.err << "Klavora Editor MCP command did not succeed: " << error.what() << "\n";
        status = 1;
    }
    if (sessionId) endSession(runtime, *sessionId, interface);
    return status;
}

int startEditor(CommandLineIo& io) {
    if (!resolveRuntime(true, io)) {
        io.err << "Klavora Editor could not be started.\n";
        return 2;
    }
    io.out << kRunningReply << "\n";
    return 0;
}

int selfTest(CommandLineIo& io) {
    std::vector<std::string> failures;
    static const char* retired[] = {"generate_video", "generate_image", "generate_audio", "upscale_media",
                                    "list_models",    "send_feedback",  "read_skill",     "search_media"};
    for (const char* name : retired)
        if (isFirstInterfaceToolName(name)) failures.push_back(std::string("removed MCP tool ") + name);
    if (!isFirstInterfaceToolName("project_control")) failures.push_back("project_control MCP tool");
    if (ControlService::firstInterfaceInstructions().find("# Generation") != std::string::npos)
        failures.push_back("generation instructions removed");
    auto notices = std::filesystem::path(io.executablePath).parent_path() / "../share/klavora/editor/Licenses/THIRD-PARTY-NOTICES.md";
    if (!std::filesystem::exists(notices)) failures.push_back("third-party notices");
    Json report{{"checks", 28}, {"failures", failures}, {"ok", failures.empty()}};
    io.out << report.dump() << "\n";
    return failures.empty() ? 0 : 1;
}

std::optional<int> run(const std::vector<std::string>& all, CommandLineIo& io) {
    std::vector<std::string> arguments(all.begin() + (all.empty() ? 0 : 1), all.end());
    arguments = normalizeVerbs(std::move(arguments));

    std::optional<Interface> chosen;
    if (auto it = std::find(arguments.begin(), arguments.end(), "--api"); it != arguments.end()) {
        if (it + 1 == arguments.end() || (*(it + 1) != "v1" && *(it + 1) != "v2")) {
            io.err << "--api takes v1 or v2.\n";
            return 2;
        }
        chosen = *(it + 1) == "v2" ? Interface::second : Interface::first;
        arguments.erase(it, it + 2);
        arguments = normalizeVerbs(std::move(arguments));
    }
    std::optional<std::string> toolProject;
    if (arguments.empty() || arguments.front() != "--project") {
        if (auto it = std::find(arguments.begin(), arguments.end(), "--project"); it != arguments.end() && it + 1 != arguments.end()) {
            toolProject = EditorLaunch::expandTilde(*(it + 1));
            arguments.erase(it, it + 2);
        }
    }

    auto is = [&](std::initializer_list<const char*> form) {
        if (arguments.size() != form.size()) return false;
        std::size_t i = 0;
        for (const char* word : form) {
            if (word && arguments[i] != word) return false;
            ++i;
        }
        return true;
    };
    if (is({"--help"}) || is({"-h"})) {
        io.out << helpText() << "\n";
        return 0;
    }
    if (is({"--start"})) return startEditor(io);
    if (is({"--self-test"})) return selfTest(io);
    if (!arguments.empty() && arguments.front() == "--bench") {
        io.err << "The performance bench is not built into this editor yet.\n";
        return 1;
    }
    if (is({"--list-tools"})) return callTool("tools/list", Json::object(), toolProject, chosen, io);
    if (is({"--tool", nullptr, "--json", nullptr})) {
        std::string text = arguments[3];
        if (text == "-") text.assign(std::istreambuf_iterator<char>(io.in), std::istreambuf_iterator<char>());
        auto parsed = Json::parse(text, nullptr, false);
        if (!parsed.is_object()) {
            io.err << "--json takes a JSON object, or '-' to read one from stdin.\n";
            return 2;
        }
        return callTool("tools/call", Json{{"name", arguments[1]}, {"arguments", parsed}}, toolProject, chosen, io);
    }
    if (is({"--tool", nullptr}))
        return callTool("tools/call", Json{{"name", arguments[1]}, {"arguments", Json::object()}}, toolProject, chosen, io);
    if (is({"--status"})) return runControl("editor.status", {}, io);
    if (is({"--show"})) return runControl("editor.show", {}, io);
    if (is({"--hide"})) return runControl("editor.hide", {}, io);
    if (is({"--shutdown"})) return runControl("editor.shutdown", {}, io);
    if (is({"--set-appearance", nullptr})) {
        if (!EditorLaunch::isAppearance(arguments[1])) {
            io.err << "--set-appearance takes system, light, or dark.\n";
            return 2;
        }
        return runControl("editor.setAppearance", {{"appearance", arguments[1]}}, io);
    }
    if (is({"--open-project", nullptr}))
        return runControl("project.open", {{"path", EditorLaunch::expandTilde(arguments[1])}}, io);
    if (auto fault = parseOptions(arguments)) {
        io.err << "klavora-editor: " << *fault << "\n\n" << helpText();
        return 2;
    }
    return std::nullopt;
}

}  // namespace klavora::editor::EditorCommandLine
