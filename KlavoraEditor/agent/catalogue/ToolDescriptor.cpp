#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"

#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"

namespace klavora::editor {

const std::vector<ToolDescriptor>& ToolDescriptor::baseCatalog() {
    static const std::vector<ToolDescriptor> base = [] {
        std::vector<ToolDescriptor> out;
        for (const auto* group : {&timelineProjectDescriptors(), &mediaDescriptors(), &clipDescriptors(),
                                  &transcriptDescriptors(), &textDescriptors(), &colorDescriptors()})
            out.insert(out.end(), group->begin(), group->end());
        return out;
    }();
    return base;
}

Schema ToolDescriptor::ifRevisionProperty() {
    return propertySchema("integer", {.description = "Optional optimistic-concurrency check: the revision from your "
                                                     "latest tool reply. If the project has changed since, the edit is "
                                                     "refused.",
                                      .minimum = 0});
}

const ToolDescriptor& ToolDescriptor::projectControl() {
    static const ToolDescriptor descriptor{
        ToolWireName::projectControl,
        "Manage the project assigned to this MCP session with action list, open, create or close. list reports known "
        "projects, the session's current project and the project visible in the editor. open selects by "
        "case-insensitive name, listed id or .klproject path. create makes a project with optional name, fps, "
        "aspectRatio and quality. open and create affect this session's assignment only. close saves before closing "
        "the session's current project, or another open project selected by name, id or path. This tool never "
        "deletes a project or its files.",
        objectSchema(
            {{"action", stringEnumProperty("The project operation to run.", {"list", "open", "create", "close"})},
             {"name", stringProperty("The project's name. open and close match it in any case; create uses 'Untitled "
                                     "Project' when it is left out.")},
             {"id", stringProperty("An id from action list, for open or close.")},
             {"path", stringProperty("A .klproject package's path, for open or close.")},
             {"fps", integerProperty("create only. A starting frame rate, 1 to 120.")},
             {"aspectRatio", stringEnumProperty("create only. A starting canvas shape.", offeredCanvasShapes())},
             {"quality", stringEnumProperty("create only. A starting resolution preset, applied at that shape. 1440p is "
                                            "a 1440 px short edge (QHD).",
                                            {"720p", "1080p", "1440p", "4K"})}},
            {"action"})};
    return descriptor;
}

std::vector<ToolDescriptor> ToolDescriptor::catalog() {
    std::vector<ToolDescriptor> out;
    out.reserve(kToolCount);
    for (const auto& descriptor : baseCatalog()) {
        ToolDescriptor copy = descriptor;
        if (isMutatingTool(copy.name)) {
            auto properties = copy.inputSchema.contains("properties") && copy.inputSchema["properties"].is_object()
                                  ? copy.inputSchema["properties"]
                                  : Schema::object();
            properties["ifRevision"] = ifRevisionProperty();
            copy.inputSchema["properties"] = std::move(properties);
        }
        out.push_back(std::move(copy));
    }
    out.push_back(projectControl());
    return out;
}

ToolDescriptor ToolDescriptor::of(ToolWireName tool) {
    for (auto& descriptor : catalog())
        if (descriptor.name == tool) return descriptor;
    return projectControl();  // every tool has a descriptor; not reached
}

}  // namespace klavora::editor
