#pragma once
// The delivery pipeline's own errors: the four fixed delivery refusals and an unusable frame range.
// Their texts are shown to people as they are.

#include <stdexcept>
#include <string>

namespace klavora::editor {

class DeliveryError : public std::runtime_error {
public:
    enum class Kind { unsupportedPreset, invalidFormat, xmlEncodingFailed, destinationExists };
    explicit DeliveryError(Kind kind) : std::runtime_error(description(kind)), kind_(kind) {}
    Kind kind() const { return kind_; }
    static std::string description(Kind kind) {
        switch (kind) {
        case Kind::unsupportedPreset: return "This system does not offer that delivery preset";
        case Kind::invalidFormat: return "That delivery format is not recognized";
        case Kind::xmlEncodingFailed: return "The timeline would not encode as XML";
        case Kind::destinationExists: return "Something already exists at the delivery destination.";
        }
        return {};
    }

private:
    Kind kind_;
};

// A requested frame range that cannot be delivered; the message is chosen where it is raised.
class DeliveryRangeInvalid : public std::runtime_error {
public:
    explicit DeliveryRangeInvalid(const std::string& message) : std::runtime_error(message) {}
    static constexpr const char* kOutsideTimeline =
        "The export range must start at or after frame 0 and end after its start, within the timeline.";
    static constexpr const char* kVideoOrAudioOnly = "A selected range can be exported as video or audio only.";
};

}  // namespace klavora::editor
