#include "KlavoraEditor/app/EditorAgentTools.h"

#include "KlavoraEditor/app/EditorShell.h"
#include "KlavoraEditor/app/MainThread.h"
#include "KlavoraEditor/persistence/store/ProjectStore.h"
#include "KlavoraEditor/server/runtime/ProductMetrics.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

namespace klavora::editor {
namespace {

using Json = mcp::Json;

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string standardized(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(path, ignored).string();
}

Json summary(ProjectDocument& document) {
    auto file = document.fileURL();
    return {{"name", file ? file->stem().string() : "Untitled Project"}, {"path", file ? file->string() : ""}};
}

Json statusReply(ProjectDocument& document, const std::string& status, std::size_t openCount) {
    auto reply = summary(document);
    reply["status"] = status;
    auto& session = document.sessionModel();
    reply["mediaCount"] = session.mediaAssets.size();
    reply["revision"] = session.projectRevision;
    reply["openCount"] = openCount;
    Json timelines = Json::array();
    for (const auto& timeline : session.timelines)
        timelines.push_back({{"id", timeline.id}, {"name", timeline.name}, {"active", timeline.id == session.activeTimelineId}});
    reply["timelines"] = timelines;
    if (!session.timelines.empty()) {
        const auto& active = session.activeTimeline();
        reply["fps"] = active.fps;
        reply["resolution"] = std::to_string(active.width) + "x" + std::to_string(active.height);
    }
    return reply;
}

void rejectUnknown(const Json& arguments, const std::vector<std::string>& allowed, const std::string& context) {
    std::vector<std::string> unknown;
    for (const auto& [key, value] : arguments.items())
        if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) unknown.push_back("'" + key + "'");
    if (unknown.empty()) return;
    std::sort(unknown.begin(), unknown.end());
    auto sorted = allowed;
    std::sort(sorted.begin(), sorted.end());
    auto join = [](const std::vector<std::string>& items) {
        std::string out;
        for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
        return out;
    };
    throw Refusal(context + " does not take " + join(unknown) + ". It takes: " + (sorted.empty() ? "none" : join(sorted)) + ".");
}

std::optional<std::string> optionalString(const Json& arguments, const char* key) {
    if (!arguments.contains(key) || !arguments[key].is_string()) return std::nullopt;
    auto text = arguments[key].get<std::string>();
    return text.empty() ? std::nullopt : std::optional(text);
}

class ProjectConnection : public AgentConnection {
public:
    ProjectConnection(EditorShell& shell, std::optional<std::string> projectPath)
        : shell_(shell), boundPath_(projectPath ? std::optional(standardized(EditorLaunch::expandTilde(*projectPath)))
                                                : std::nullopt) {}

    mcp::ToolResult call(const std::string& name, const Json& arguments) override {
        auto started = std::chrono::steady_clock::now();
        if (!firstCall_.exchange(true)) ProductMetrics::Recorder::shared().record("mcp_session_started", {{"tool", name}});
        mcp::ToolResult result;
        if (name != "project_control") {
            result = mcp::ToolResult::text(
                "No tool is named '" + name + "' in this editor. Call tools/list to see the tools it serves.", true);
        } else {
            try {
                result = mcp::ToolResult::text(projectControl(arguments).dump());
            } catch (const std::exception& error) {
                result = mcp::ToolResult::text(error.what(), true);
            }
        }
        auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        ProductMetrics::Recorder::shared().record(
            "agent_tool_called", {{"tool", name}, {"client", "mcp"}, {"outcome", result.isError ? "error" : "ok"},
                                  {"duration_ms", ProductMetrics::bucketMilliseconds(elapsed)}});
        return result;
    }

private:
    Json projectControl(Json arguments) {
        rejectUnknown(arguments, {"action", "aspectRatio", "fps", "id", "name", "path", "quality"}, "project_control");
        auto action = optionalString(arguments, "action");
        if (!action) throw Refusal("project_control needs an action: list, open, create, or close.");
        arguments.erase("action");
        if (*action == "list") return list(arguments);
        if (*action == "open") return open(arguments);
        if (*action == "create") return create(arguments);
        if (*action == "close") return close(arguments);
        throw Refusal("project_control.action '" + *action + "' is not one of: list, open, create, close.");
    }

    ProjectDocument* bound() {
        auto path = boundPath();
        if (!path) return nullptr;
        for (auto* document : shell_.openDocuments())
            if (auto file = document->fileURL(); file && standardized(*file) == *path) return document;
        return nullptr;
    }

    // Calls of one connection may overlap; the binding is read and written under its own lock.
    std::optional<std::string> boundPath() const {
        std::lock_guard lock(bindingMutex_);
        return boundPath_;
    }
    void bind(std::optional<std::string> path) {
        std::lock_guard lock(bindingMutex_);
        boundPath_ = std::move(path);
    }

    Json list(const Json& arguments) {
        rejectUnknown(arguments, {}, "project_control action='list'");
        return onMain([this] {
            auto documents = shell_.openDocuments();
            auto* active = bound();
            auto* visible = shell_.frontmostProject();
            auto entries = ProjectStore::shared().entries();
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.lastOpenedDate > b.lastOpenedDate; });
            auto same = [](ProjectDocument* document, const std::filesystem::path& path) {
                auto file = document ? document->fileURL() : std::nullopt;
                return file && standardized(*file) == standardized(path);
            };
            Json rows = Json::array();
            for (const auto& entry : entries) {
                bool open = std::any_of(documents.begin(), documents.end(), [&](auto* d) { return same(d, entry.url); });
                std::error_code ignored;
                rows.push_back({{"id", entry.id}, {"name", entry.url.stem().string()}, {"path", entry.url.string()},
                                {"isOpen", open}, {"isActive", same(active, entry.url)},
                                {"isVisible", same(visible, entry.url)},
                                {"isAccessible", std::filesystem::exists(entry.url, ignored)}});
            }
            Json reply{{"openCount", documents.size()}, {"projects", rows}};
            if (active) reply["active"] = summary(*active);
            if (visible) reply["visible"] = summary(*visible);
            return reply;
        });
    }

    std::filesystem::path resolve(const Json& arguments, const std::string& context) {
        std::vector<std::string> present;
        for (const char* key : {"id", "name", "path"})
            if (arguments.contains(key)) present.push_back(key);
        if (present.empty()) throw Refusal(context + " needs a project: its name, its .klproject path, or an id from action='list'.");
        if (present.size() > 1) throw Refusal(context + ": name the project one way, by name, id, or path.");
        auto key = present.front();
        auto value = optionalString(arguments, key.c_str());
        if (!value || value->find_first_not_of(" \t\r\n") == std::string::npos)
            throw Refusal(context + "." + key + " takes a non-empty string.");
        if (key == "path") return EditorLaunch::expandTilde(*value);
        return onMain([&]() -> std::filesystem::path {
            const auto& entries = ProjectStore::shared().entries();
            if (key == "id") {
                auto id = ProjectListing::canonicalUuid(*value);
                if (!id) throw Refusal(context + ".id takes an id that action='list' reported.");
                for (const auto& entry : entries)
                    if (entry.id == *id) return entry.url;
                throw Refusal("No project has id " + *id + ". action='list' shows the projects this editor knows.");
            }
            auto lower = [](std::string text) {
                for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return text;
            };
            std::vector<std::filesystem::path> matches;
            for (const auto& entry : entries)
                if (lower(entry.url.stem().string()) == lower(*value)) matches.push_back(entry.url);
            if (matches.size() == 1) return matches.front();
            if (matches.size() > 1) {
                std::string paths;
                for (const auto& match : matches) paths += (paths.empty() ? "" : ", ") + match.string();
                throw Refusal(std::to_string(matches.size()) + " projects are named '" + *value + "'. Open one by path: " + paths);
            }
            auto recent = entries;
            std::stable_sort(recent.begin(), recent.end(),
                             [](const auto& a, const auto& b) { return a.lastOpenedDate > b.lastOpenedDate; });
            std::string names;
            for (std::size_t i = 0; i < recent.size() && i < 15; ++i)
                names += (names.empty() ? "" : ", ") + recent[i].url.stem().string();
            throw Refusal("No project is named '" + *value + "'. Known projects: " + names +
                          ". action='list' shows them all with ids and paths.");
        });
    }

    Json open(const Json& arguments) {
        rejectUnknown(arguments, {"id", "name", "path"}, "project_control action='open'");
        auto url = resolve(arguments, "project_control action='open'");
        if (!std::filesystem::exists(url)) throw Refusal("No project exists at " + url.string() + ".");
        auto opened = shell_.openProject(url);
        bind(standardized(opened.path));
        return onMain([this] {
            auto* document = bound();
            if (!document) throw Refusal("The project closed while it was being opened.");
            return statusReply(*document, "active", shell_.openDocuments().size());
        });
    }

    Json create(const Json& arguments) {
        rejectUnknown(arguments, {"name", "fps", "aspectRatio", "quality"}, "project_control action='create'");
        for (const char* key : {"fps", "aspectRatio", "quality"})
            if (arguments.contains(key))
                throw Refusal(std::string("project_control action='create': ") + key +
                              " is not built yet in this editor; create the project without canvas settings.");
        if (arguments.contains("name") && !arguments["name"].is_string())
            throw Refusal("project_control action='create': name takes a string.");
        auto name = arguments.value("name", std::string("Untitled Project"));
        auto created = shell_.createProject(name);
        bind(standardized(created.path));
        return onMain([this] {
            auto* document = bound();
            if (!document) throw Refusal("The project closed while it was being created.");
            return statusReply(*document, "created", shell_.openDocuments().size());
        });
    }

    Json close(const Json& arguments) {
        rejectUnknown(arguments, {"id", "name", "path"}, "project_control action='close'");
        bool hasLookup = arguments.contains("id") || arguments.contains("name") || arguments.contains("path");
        std::optional<std::string> target;
        if (hasLookup) target = standardized(resolve(arguments, "project_control action='close'"));
        auto promise = std::make_shared<std::promise<Json>>();
        auto future = promise->get_future();
        onMainAsync([this, target, promise] {
            try {
                ProjectDocument* document = nullptr;
                if (!target) {
                    document = bound();
                    if (!document) throw Refusal("No project is open in this session.");
                } else {
                    for (auto* open : shell_.openDocuments())
                        if (auto file = open->fileURL(); file && standardized(*file) == *target) document = open;
                    if (!document) throw Refusal("The project at " + *target + " is not open, so there is nothing to close.");
                }
                auto name = summary(*document)["name"].get<std::string>();
                bool wasBound = document == bound();
                document->saveBeforeClosing([this, document, name, wasBound, promise](std::exception_ptr error) {
                    if (error) {
                        try {
                            std::rethrow_exception(error);
                        } catch (const std::exception& e) {
                            promise->set_exception(std::make_exception_ptr(
                                Refusal("'" + name + "' could not be saved, so it stays open: " + e.what())));
                        }
                        return;
                    }
                    shell_.closeDocument(document);
                    if (wasBound) bind(std::nullopt);
                    Json reply{{"status", "closed"}, {"name", name}, {"openCount", shell_.openDocuments().size()}};
                    if (auto* active = bound()) reply["active"] = summary(*active);
                    if (auto* visible = shell_.frontmostProject()) reply["visible"] = summary(*visible);
                    promise->set_value(reply);
                });
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
        return future.get();
    }

    EditorShell& shell_;
    mutable std::mutex bindingMutex_;
    std::optional<std::string> boundPath_;
    std::atomic<bool> firstCall_{false};
};

}  // namespace

std::string EditorAgentTools::instructions() const { return ControlService::firstInterfaceInstructions(); }

std::vector<mcp::ToolDefinition> EditorAgentTools::tools() const {
    Json schema{
        {"type", "object"},
        {"properties",
         {{"action", {{"type", "string"}, {"enum", {"list", "open", "create", "close"}},
                      {"description", "list the known projects, open or create one for this session, or close one (saving it)."}}},
          {"name", {{"type", "string"}, {"description", "The project's name (open, close) or the new project's name (create)."}}},
          {"path", {{"type", "string"}, {"description", "The .klproject package path (open, close)."}}},
          {"id", {{"type", "string"}, {"description", "An id that action='list' reported (open, close)."}}}}},
        {"required", {"action"}},
        {"additionalProperties", false}};
    return {{"project_control",
             "Decide which project this session edits: action 'list' shows the projects the editor knows, 'open' "
             "opens one by name, path or id, 'create' makes a new one in the Klavora folder of Documents, and "
             "'close' saves and closes one. Nothing is ever deleted.",
             schema}};
}

std::shared_ptr<AgentConnection> EditorAgentTools::connect(const std::optional<std::string>& projectPath) {
    return std::make_shared<ProjectConnection>(shell_, projectPath);
}

}  // namespace klavora::editor
