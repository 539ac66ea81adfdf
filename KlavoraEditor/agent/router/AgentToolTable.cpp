#include "KlavoraEditor/agent/router/AgentToolTable.h"

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"

namespace klavora::editor {

void AgentToolTable::add(ToolWireName tool, ToolBody body) { bodies_[tool] = std::move(body); }

void AgentToolTable::addSynchronous(ToolWireName tool, std::function<ToolReply(ToolCall&)> body) {
    add(tool, [body = std::move(body)](ToolCall& call, ToolOutcome outcome) { outcome(body(call), nullptr); });
}

const ToolBody* AgentToolTable::body(ToolWireName tool) const {
    auto it = bodies_.find(tool);
    return it == bodies_.end() ? nullptr : &it->second;
}

bool AgentToolTable::isBuilt(ToolWireName tool) const {
    return tool == ToolWireName::projectControl ? projectControl_ != nullptr : bodies_.contains(tool);
}

std::vector<ToolDescriptor> AgentToolTable::listedDescriptors() const {
    std::vector<ToolDescriptor> out;
    for (auto& descriptor : ToolDescriptor::catalog())
        if (isBuilt(descriptor.name)) out.push_back(std::move(descriptor));
    return out;
}

std::vector<ToolWireName> AgentToolTable::waitingTools() const {
    std::vector<ToolWireName> out;
    for (const auto& descriptor : ToolDescriptor::catalog())
        if (!isBuilt(descriptor.name)) out.push_back(descriptor.name);
    return out;
}

void addRouterTools(AgentToolTable& table) {
    table.addSynchronous(ToolWireName::undo,
                         [](ToolCall& call) { return call.router.undoLatestAgentEdit(call.session, call.arguments); });
}

}  // namespace klavora::editor
