#pragma once
// A JSON object owned by another part of the editor (text style, text motion ...), carried by the
// model unchanged so that nothing of it is lost on a round trip. Immutable and cheap to copy.

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace klavora::editor {

class OpaqueJson {
public:
    OpaqueJson();  // an empty object
    explicit OpaqueJson(const nlohmann::json& value);

    const nlohmann::json& value() const { return *value_; }
    bool operator==(const OpaqueJson& other) const;

private:
    std::shared_ptr<const nlohmann::json> value_;
};

} // namespace klavora::editor
