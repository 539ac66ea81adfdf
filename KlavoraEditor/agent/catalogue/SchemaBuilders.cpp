#include "KlavoraEditor/agent/catalogue/SchemaBuilders.h"

#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"

#include <cmath>
#include <cstdio>
#include <locale.h>

namespace klavora::editor {

Schema objectSchema(Schema properties, const std::vector<std::string>& required) {
    Schema out{{"type", "object"}};
    if (properties.is_object() && !properties.empty()) out["properties"] = std::move(properties);
    if (!required.empty()) out["required"] = required;
    return out;
}

Schema propertySchema(const std::string& type, const PropertyOptions& options) {
    Schema out{{"type", type}};
    if (options.description) out["description"] = *options.description;
    if (options.enumValues) out["enum"] = *options.enumValues;
    if (options.items) out["items"] = *options.items;
    if (options.properties) out["properties"] = *options.properties;
    if (options.required) out["required"] = *options.required;
    if (options.minimum) out["minimum"] = *options.minimum;
    if (options.maximum) out["maximum"] = *options.maximum;
    if (options.exclusiveMinimum) out["exclusiveMinimum"] = *options.exclusiveMinimum;
    if (options.minItems) out["minItems"] = *options.minItems;
    if (options.maxItems) out["maxItems"] = *options.maxItems;
    if (options.additionalProperties) out["additionalProperties"] = *options.additionalProperties;
    return out;
}

Schema stringProperty(const std::string& description) { return propertySchema("string", {.description = description}); }

Schema stringEnumProperty(const std::string& description, const std::vector<std::string>& values) {
    return propertySchema("string", {.description = description, .enumValues = values});
}

Schema integerProperty(const std::string& description) { return propertySchema("integer", {.description = description}); }
Schema numberProperty(const std::string& description) { return propertySchema("number", {.description = description}); }
Schema booleanProperty(const std::string& description) { return propertySchema("boolean", {.description = description}); }

Schema stringArrayProperty(const std::string& description) {
    return propertySchema("array", {.description = description, .items = propertySchema("string")});
}

Schema integerArrayProperty(const std::string& description) {
    return propertySchema("array", {.description = description, .items = propertySchema("integer")});
}

Schema mergePropertySets(const std::vector<Schema>& sets) {
    Schema out = Schema::object();
    for (const auto& set : sets)
        for (const auto& [name, property] : set.items()) out[name] = property;
    return out;
}

namespace {

long roundHalfAwayFromZero(double value) { return std::lround(value); }

std::string slotLabel(const CanvasLayoutSlot& slot, const CanvasLayoutDefinition& layout) {
    for (const auto& other : layout.slotSpecs) {
        if (other.z == slot.z && std::fabs(other.width - slot.width) > 1e-9)
            return slot.id + " " + std::to_string(roundHalfAwayFromZero(slot.width * 100)) + "% wide";
    }
    return slot.id;
}

}  // namespace

std::string canvasLayoutSummary() {
    std::string out;
    for (const auto& layout : canvasLayouts()) {
        if (!out.empty()) out += "; ";
        out += layout.name + ": ";
        for (std::size_t i = 0; i < layout.slotSpecs.size(); ++i) {
            if (i) out += ", ";
            out += slotLabel(layout.slotSpecs[i], layout);
        }
    }
    return out + ".";
}

std::string schemaNumberText(double value) {
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9e18)
        return std::to_string(static_cast<long long>(value));
    // "%g" with the C locale's decimal point, whatever locale the application set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(cLocale);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    uselocale(previous);
    return buffer;
}

Schema serviceOperationEntry(const std::string& operation, Schema parameters) {
    const Schema context = {{"type", "object"},
                            {"properties",
                             {{"epoch", {{"type", "string"}}},
                              {"timelineId", {{"type", "string"}}},
                              {"revision", {{"type", "integer"}, {"minimum", 0}}}}},
                            {"required", {"epoch", "timelineId", "revision"}},
                            {"additionalProperties", false}};
    return {{"type", "object"},
            {"properties",
             {{"operation", {{"type", "string"}, {"enum", {operation}}}}, {"parameters", std::move(parameters)}, {"context", context}}},
            {"required", {"operation", "parameters"}},
            {"additionalProperties", false}};
}

}  // namespace klavora::editor
