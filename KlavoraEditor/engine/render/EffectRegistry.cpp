#include "KlavoraEditor/engine/render/EffectRegistry.h"

#include "KlavoraEditor/engine/render/EffectImageOperations.h"

namespace klavora::editor::render {

const std::map<std::string, EffectRule>& effectRegistry() {
    static const std::map<std::string, EffectRule> registry = [] {
        std::map<std::string, EffectRule> rules;
        for (const editor::EffectRule& kind : editor::EffectRule::all())
            rules.emplace(kind.id, EffectRule{&kind, effectOperation(kind.id)});
        return rules;
    }();
    return registry;
}

EffectValues effectParameterValues(const Effect& effect, std::int64_t relativeFrame, const EffectRule& rule) {
    return effectInputs(*rule.kind, effect, relativeFrame);
}

}  // namespace klavora::editor::render
