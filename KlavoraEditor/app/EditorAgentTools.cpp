#include "KlavoraEditor/app/EditorAgentTools.h"

#include "KlavoraEditor/agent/cliptools/ClipTools.h"
#include "KlavoraEditor/agent/exporttools/AgentDeliveryCommands.h"
#include "KlavoraEditor/agent/frametools/AgentFrameImage.h"
#include "KlavoraEditor/agent/mediaops/AgentWordCommands.h"
#include "KlavoraEditor/agent/looktools/AgentLookServices.h"
#include "KlavoraEditor/agent/looktools/LookTools.h"
#include "KlavoraEditor/agent/mediatools/MediaTools.h"
#include "KlavoraEditor/agent/reads/TimelineReadTool.h"
#include "KlavoraEditor/agent/reads/TranscriptReadTool.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/tools/AgentProjectSettingsCommands.h"
#include "KlavoraEditor/agent/tools/AgentTools.h"
#include "KlavoraEditor/agent/v2/AgentEditV2.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"
#include "KlavoraEditor/app/EditorPlayback.h"
#include "KlavoraEditor/app/EditorShell.h"
#include "KlavoraEditor/app/MainThread.h"
#include "KlavoraEditor/engine/composer/DefaultComposerServices.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/derived/EditPreviewRenderer.h"
#include "KlavoraEditor/engine/mediaservices/DerivedFileStore.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/store/EditPreviewStore.h"
#include "KlavoraEditor/persistence/store/ProjectStore.h"
#include "KlavoraEditor/server/runtime/EditorLaunch.h"

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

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

// project_control: which project a connection edits. It waits on project loads and saves, so it
// runs off the main thread; the connection's router holds the binding (main thread).
class ProjectControlRunner {
public:
    ProjectControlRunner(EditorShell& shell, std::weak_ptr<AgentCommandRouter> router)
        : shell_(shell), router_(std::move(router)) {}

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

private:
    // Main thread.
    ProjectDocument* bound() {
        auto router = router_.lock();
        return router ? router->openBoundProject() : nullptr;
    }
    void bind(std::optional<std::string> path) {
        onMain([&] {
            auto router = router_.lock();
            if (!router) return;
            ProjectDocument* document = nullptr;
            if (path)
                for (auto* open : shell_.openDocuments())
                    if (auto file = open->fileURL(); file && standardized(*file) == *path) document = open;
            router->setBoundProject(document);
        });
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
        if (arguments.contains("name") && !arguments["name"].is_string())
            throw Refusal("project_control action='create': name takes a string.");
        // Canvas settings are checked before anything is created, and applied to the new project.
        std::optional<AgentProjectSettingsCommands::CheckedCanvasSettings> settings;
        Json canvas = Json::object();
        for (const char* key : {"fps", "aspectRatio", "quality"})
            if (arguments.contains(key)) canvas[key] = arguments[key];
        if (!canvas.empty()) settings = AgentProjectSettingsCommands::checkCanvasSettings(canvas);
        auto name = arguments.value("name", std::string("Untitled Project"));
        auto created = shell_.createProject(name);
        bind(standardized(created.path));
        if (settings) {
            auto saved = std::make_shared<std::promise<void>>();
            auto done = saved->get_future();
            onMain([&] {
                auto* document = bound();
                if (!document) throw Refusal("The project closed while it was being created.");
                AgentProjectSettingsCommands::applyCanvasSettings(dynamic_cast<EditorSession&>(document->sessionModel()), *settings);
                document->saveToURL(*document->fileURL(), ProjectDocument::projectTypeIdentifier,
                                    ProjectDocument::SaveOperation::save, [saved](std::exception_ptr error) {
                                        if (error) saved->set_exception(error);
                                        else saved->set_value();
                                    });
            });
            done.get();
        }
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
    std::weak_ptr<AgentCommandRouter> router_;
};

// The process's rendered edit previews; none where no cache folder is known. A render yields to
// playback in any open project and to a running export.
std::shared_ptr<EditPreviewStore> editPreviewStore() {
    static const auto store = []() -> std::shared_ptr<EditPreviewStore> {
        auto root = EditPreviewStore::defaultRoot();
        if (!root) return nullptr;
        EditPreviewStore::Dependencies dependencies;
        dependencies.renderer = std::make_shared<EditPreviewRenderer>(
            std::make_shared<DefaultComposerServices>(DerivedFileStore::stillRenders().directory.string()),
            [](std::function<void()> work) { onMainAsync(std::move(work)); });
        dependencies.isExportActive = [] { return DeliveryQueue::shared()->runningService() != nullptr; };
        dependencies.shouldPause = [] {
            auto documents = EditorShell::shared().openDocuments();
            return std::any_of(documents.begin(), documents.end(), [](ProjectDocument* document) {
                auto* session = dynamic_cast<EditorSession*>(&document->sessionModel());
                return session && session->isPlaying();
            });
        };
        return EditPreviewStore::create(*root, std::move(dependencies));
    }();
    return store;
}

// One agent connection: its calls go through a router of its own, on the main thread, while the
// request thread waits for the reply. A project named when the connection opened is bound once it
// is open, until project_control chooses one.
class ProjectConnection : public AgentConnection, public std::enable_shared_from_this<ProjectConnection> {
public:
    // With receipts, the connection serves the second edit interface.
    ProjectConnection(EditorShell& shell, std::shared_ptr<const AgentToolTable> tools, AgentUsageRecorder usage,
                      std::optional<std::string> projectPath, std::shared_ptr<AgentEditReceipts> receipts = nullptr)
        : shell_(shell), tools_(std::move(tools)), usage_(std::move(usage)), receipts_(std::move(receipts)),
          requestedPath_(projectPath ? std::optional(standardized(EditorLaunch::expandTilde(*projectPath)))
                                     : std::nullopt) {}

    mcp::ToolResult call(const std::string& name, const Json& arguments) override {
        auto promise = std::make_shared<std::promise<ToolReply>>();
        auto future = promise->get_future();
        onMainAsync([self = shared_from_this(), name, arguments, promise] { self->dispatch(name, arguments, promise); });
        if (future.wait_for(std::chrono::hours(1)) != std::future_status::ready)
            return mcp::ToolResult::text("The editor did not answer this call in time.", true);
        auto result = future.get().callToolResult(receipts_ != nullptr);
        mcp::ToolResult out;
        out.content = result["content"];
        out.isError = result.value("isError", false);
        if (result.contains("structuredContent")) out.structuredContent = result["structuredContent"];
        return out;
    }

private:
    void dispatch(const std::string& name, const Json& arguments, std::shared_ptr<std::promise<ToolReply>> promise) {
            auto& router = routerOnMain();
            // Once project_control chooses a project, the one named at connection no longer counts.
            const auto action = arguments.is_object() ? optionalString(arguments, "action") : std::nullopt;
            if (name == "project_control" && action && *action != "list") requestedPath_.reset();
            bindRequestedProject(router);
            auto answer = [promise](ToolReply reply) { promise->set_value(std::move(reply)); };
            const Json args = arguments.is_object() ? arguments : Json::object();
            if (receipts_) {
                if (!pilot_) {
                    pilot_ = std::make_unique<AgentEditV2>(router_, receipts_);
                    pilot_->previews = {editPreviewStore(), EditorPlayback::mediaReadBackend()};
                }
                pilot_->handleToolCall(name, args, answer);
            } else {
                router.dispatch(name, args, "mcp", nullptr, answer);
            }
    }

    AgentCommandRouter& routerOnMain() {
        if (!router_) {
            auto* control = shell_.controlService();
            router_ = AgentCommandRouter::connection(
                std::make_shared<ShellAccess>(shell_), nullptr,
                [control] { return !control || control->acceptingCommands(); }, tools_, nullptr, usage_);
        }
        return *router_;
    }

    void bindRequestedProject(AgentCommandRouter& router) {
        if (!requestedPath_ || router.openBoundProject()) return;
        for (auto* document : shell_.openDocuments())
            if (auto file = document->fileURL(); file && standardized(*file) == *requestedPath_)
                router.setBoundProject(document);
    }

    // What the router needs of the shell, on the main thread.
    class ShellAccess : public AgentProjectShell {
    public:
        explicit ShellAccess(EditorShell& shell) : shell_(shell) {}
        std::vector<ProjectDocument*> openDocuments() const override { return shell_.openDocuments(); }
        ProjectDocument* frontmostProject() const override { return shell_.frontmostProject(); }
        bool hasVisibleWindow() const override { return shell_.isVisible(); }
        bool showsWindowOf(const ProjectDocument& document) const override {
            return shell_.isVisible() && document.projectWindow() && document.projectWindow()->isVisible();
        }

    private:
        EditorShell& shell_;
    };

    EditorShell& shell_;
    std::shared_ptr<const AgentToolTable> tools_;
    AgentUsageRecorder usage_;
    std::shared_ptr<AgentEditReceipts> receipts_;
    std::optional<std::string> requestedPath_;       // main thread
    std::shared_ptr<AgentCommandRouter> router_;     // main thread
    std::unique_ptr<AgentEditV2> pilot_;             // main thread
};

// The second edit interface's catalogue: its own tool list and instructions over the same tools.
class SecondInterfaceTools : public AgentToolCatalogue {
public:
    SecondInterfaceTools(EditorShell& shell, std::shared_ptr<const AgentToolTable> tools, AgentUsageRecorder usage,
                         std::shared_ptr<AgentEditReceipts> receipts)
        : shell_(shell), tools_(std::move(tools)), usage_(std::move(usage)), receipts_(std::move(receipts)) {}
    std::string instructions() const override { return secondInterfaceInstructions(); }
    std::vector<mcp::ToolDefinition> tools() const override {
        std::vector<mcp::ToolDefinition> out;
        for (auto& tool : secondInterfaceToolList(*tools_, editPreviewStore() != nullptr))
            out.push_back({tool.name, tool.description, tool.inputSchema, tool.outputSchema, tool.annotations});
        return out;
    }
    std::shared_ptr<AgentConnection> connect(const std::optional<std::string>& projectPath) override {
        return std::make_shared<ProjectConnection>(shell_, tools_, usage_, projectPath, receipts_);
    }

private:
    EditorShell& shell_;
    std::shared_ptr<const AgentToolTable> tools_;
    AgentUsageRecorder usage_;
    std::shared_ptr<AgentEditReceipts> receipts_;
};

}  // namespace

std::string EditorAgentTools::instructions() const { return ControlService::firstInterfaceInstructions(); }

std::shared_ptr<const AgentToolTable> sessionToolTable() {
    static const auto table = [] {
        auto made = std::make_shared<AgentToolTable>();
        addRouterTools(*made);
        addTimelineReadTools(*made);
        // No speech recognizer is installed yet: transcript_read checks its arguments, then refuses.
        addTranscriptReadTools(*made, {});
        addClipTools(*made);
        addMediaTools(*made, EditorPlayback::mediaReadBackend());
        addAgentTools(*made);
        AgentDeliveryCommands::addTools(*made);
        addLookTools(*made, {EditorUserHome::applicationSupportDirectory(), EditorPlayback::mediaReadBackend()});
        AgentLookServices::addServiceOperations(EditorUserHome::applicationSupportDirectory());
        AgentFrameImage::addServiceOperation();
        addWordCommands(*made);
        return made;
    }();
    return table;
}

EditorAgentTools::EditorAgentTools(EditorShell& shell, AgentUsageRecorder usage) : shell_(shell), usage_(std::move(usage)) {
    auto table = std::make_shared<AgentToolTable>(*sessionToolTable());
    table->setProjectControl([&shell](const ToolArgs& arguments, AgentCommandRouter& router, ToolOutcome outcome) {
        // The body waits on loads and saves that need the main thread: it runs on a thread of its
        // own and answers on the main thread.
        std::thread([&shell, arguments, weak = std::weak_ptr<AgentCommandRouter>(router.shared_from_this()),
                     outcome = std::move(outcome)]() mutable {
            std::optional<ToolReply> reply;
            std::exception_ptr error;
            try {
                reply = ToolReply::json(ProjectControlRunner(shell, weak).projectControl(arguments));
            } catch (...) {
                error = std::current_exception();
            }
            onMainAsync([outcome = std::move(outcome), reply = std::move(reply), error]() mutable {
                outcome(std::move(reply), error);
            });
        }).detach();
    });
    tools_ = std::move(table);
}

std::shared_ptr<AgentToolCatalogue> EditorAgentTools::secondInterface(const EditorAgentTools& tools) {
    const char* flag = std::getenv("KLAVORA_EDITOR_AGENT_V2");
    if (flag && std::string(flag) == "0") return nullptr;
    return std::make_shared<SecondInterfaceTools>(tools.shell_, tools.tools_, tools.usage_, tools.receipts_);
}

std::vector<mcp::ToolDefinition> EditorAgentTools::tools() const {
    std::vector<mcp::ToolDefinition> out;
    for (const auto& descriptor : tools_->listedDescriptors())
        out.push_back({std::string(wireName(descriptor.name)), descriptor.description, descriptor.inputSchema});
    return out;
}

std::shared_ptr<AgentConnection> EditorAgentTools::connect(const std::optional<std::string>& projectPath) {
    return std::make_shared<ProjectConnection>(shell_, tools_, usage_, projectPath);
}

}  // namespace klavora::editor
