#include "KlavoraEditor/agent/frametools/AgentFrameImage.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/catalogue/ToolArguments.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"
#include "KlavoraEditor/core/model/ClipDerivationError.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

namespace klavora::editor::AgentFrameImage {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

bool readOverwrite(const ToolArgs& parameters) {
    auto it = parameters.find("overwrite");
    if (it == parameters.end()) return false;
    if (!it->is_boolean()) throw ToolRefusal("overwrite must be true or false.");
    return it->get<bool>();
}

}  // namespace

Json operationSchema() {
    return basicOperationSchema("frame_image",
                                {{"action", {{"type", "string"}, {"enum", {"save"}}}},
                                 {"outputPath", {{"type", "string"}}},
                                 {"overwrite", {{"type", "boolean"}}}},
                                "Save the current preview frame as a full-resolution PNG. outputPath must be absolute; "
                                "overwrite defaults false. Timeline captures include composited titles/effects.");
}

fs::path resolveDestination(const std::string& outputPath, bool overwrite) {
    if (outputPath.empty() || outputPath.front() != '/' || outputPath.find('\0') != std::string::npos)
        throw ToolRefusal("outputPath must be an absolute PNG path.");
    const fs::path given = fs::path(outputPath).lexically_normal();
    std::error_code error;
    if (!given.has_filename() || fs::is_directory(given, error))
        throw ToolRefusal("frame_image.outputPath names a folder; add a file name.");
    // The folder must already be there (nothing is created for a caller), and the file lands in
    // the folder it really is, whatever links lead there.
    const fs::path folder = fs::canonical(given.parent_path(), error);
    if (error || !fs::is_directory(folder, error))
        throw ToolRefusal("frame_image: the folder in outputPath does not exist.");
    const fs::path destination = folder / given.filename();
    // A link or anything else already at the name counts as a file there.
    if (!overwrite && fs::symlink_status(destination, error).type() != fs::file_type::not_found)
        throw ToolRefusal("A file already exists at that location. Choose another filename or allow replacement.");
    return destination;
}

void saveFrame(AgentEditV2& v2, const ToolArgs& parameters, std::optional<Json> context, AgentEditV2::Completion done) {
    EditorSession* session = v2.router().currentSession();
    if (!session) return done(v2.rejectedReply("no_project", AgentEditV2::noProjectMessage));
    if (context) v2.validateContext(&*context, *session, true);
    const std::string action = toolArgumentString("action", parameters);
    if (action != "save") throw ToolRefusal("Choose an action from the operation's schema.");
    rejectUnknownToolArguments(parameters, {"action", "outputPath", "overwrite"}, "frame_image");
    if (!v2.router().acceptsCommands()) throw ToolRefusal("The editor is shutting down.");
    if (v2.receipts().hasPendingSave(*session)) throw ToolRefusal("The previous edit is still saving.");

    const std::string outputPath = toolArgumentString("outputPath", parameters);
    const bool overwrite = readOverwrite(parameters);
    const fs::path destination = resolveDestination(outputPath, overwrite);

    session->saveCurrentFrame(
        destination, overwrite,
        [&v2, session, alive = session->lifetime(), done](std::optional<CapturedFrameResult> saved, std::exception_ptr error) {
            if (!saved) return done(v2.rejectedReplyFor(error ? error : std::make_exception_ptr(OperationCancelled())));
            const Json data = {{"path", saved->url.string()},
                               {"frame", saved->frame},
                               {"width", saved->width},
                               {"height", saved->height}};
            const auto replyContext = alive.expired() ? std::nullopt : std::optional(v2.contextObject(*session));
            done(v2.serviceReply(ToolReply::json(data), nullptr, replyContext, false, false));
        });
}

void addServiceOperation() { AgentEditV2::addServiceOperation("delivery_manage", "frame_image", operationSchema(), saveFrame); }

}  // namespace klavora::editor::AgentFrameImage
