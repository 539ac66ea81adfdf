#pragma once
// The two builders every tool descriptor makes its argument schema with, and the summary of the
// canvas layouts that a descriptor and the second edit interface share. Whole numbers and reals
// stay distinct (a bound of 0 is written 0, one of 0.5 is written 0.5).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

using Schema = nlohmann::json;

// {"type":"object"} plus "properties" and "required" only when not empty.
Schema objectSchema(Schema properties = Schema::object(), const std::vector<std::string>& required = {});

struct PropertyOptions {
    std::optional<std::string> description = std::nullopt;
    std::optional<std::vector<std::string>> enumValues = std::nullopt;
    std::optional<Schema> items = std::nullopt;
    std::optional<Schema> properties = std::nullopt;  // written even when empty
    std::optional<std::vector<std::string>> required = std::nullopt;
    std::optional<Schema> minimum = std::nullopt;
    std::optional<Schema> maximum = std::nullopt;
    std::optional<Schema> exclusiveMinimum = std::nullopt;
    std::optional<std::int64_t> minItems = std::nullopt;
    std::optional<std::int64_t> maxItems = std::nullopt;
    std::optional<Schema> additionalProperties = std::nullopt;
};
Schema propertySchema(const std::string& type, const PropertyOptions& options = {});

// Shorthands for the common property forms.
Schema stringProperty(const std::string& description);
Schema stringEnumProperty(const std::string& description, const std::vector<std::string>& values);
Schema integerProperty(const std::string& description);
Schema numberProperty(const std::string& description);
Schema booleanProperty(const std::string& description);
Schema stringArrayProperty(const std::string& description);
Schema integerArrayProperty(const std::string& description);

// Joins property sets in order; a later entry of the same name replaces the earlier one.
Schema mergePropertySets(const std::vector<Schema>& sets);

// One operation of a second-interface service tool: the closed object {"operation": <name>,
// "parameters": <parameters>, "context": {epoch, timelineId, revision}} with operation and parameters required.
Schema serviceOperationEntry(const std::string& operation, Schema parameters);

// "fullscreen: stage; split: left, right; ...; side_panel: stage 70% wide, panel 30% wide; thirds: left, middle, right."
std::string canvasLayoutSummary();

// A whole real as its integer digits, anything else as printf "%g".
std::string schemaNumberText(double value);

}  // namespace klavora::editor
