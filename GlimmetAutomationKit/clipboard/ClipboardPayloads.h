#pragma once
// The values every clipboard operation of the kit speaks in: representations, write requests,
// read results, the clipboard error and a pasteboard's read-access status, and the builder that
// turns text, bytes, base64 or a file into a write request within a size limit. Nothing here
// touches a pasteboard.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace glimmet {

struct ClipboardRepresentation {
    std::string utiIdentifier;
    std::string data;
    bool operator==(const ClipboardRepresentation&) const = default;
};

struct ClipboardWriteRequest {
    std::vector<ClipboardRepresentation> representations;  // the first is the primary one
    std::optional<std::string> alsoText;
    bool allowLarge = false;
    // The plain-text type, then the UTF-8 string type, both with `bytes`.
    static std::vector<ClipboardRepresentation> textRepresentations(const std::string& bytes);
};

struct ClipboardReadResult {
    std::string utiIdentifier;
    std::string data;
    std::optional<std::string> textPreview;
};

class ClipboardServiceError : public std::runtime_error {
public:
    enum class Kind { SizeExceeded, SlotNotFound, WriteFailed, Empty };
    static ClipboardServiceError sizeExceeded(std::int64_t current, std::int64_t limit);
    static ClipboardServiceError slotNotFound(const std::string& name);
    static ClipboardServiceError writeFailed(const std::string& text);
    static ClipboardServiceError empty();

    Kind kind;
    std::int64_t current = 0, limit = 0;

private:
    ClipboardServiceError(Kind kind, const std::string& description) : std::runtime_error(description), kind(kind) {}
};

struct ClipboardReadAccessStatus {
    enum class Policy { SystemDefault, Ask, AlwaysAllow, AlwaysDeny, NotRequired, UnavailableOnOS, Unknown };
    Policy policy = Policy::Unknown;

    bool readAdmitted() const {
        return policy == Policy::AlwaysAllow || policy == Policy::NotRequired || policy == Policy::UnavailableOnOS;
    }
    bool policyAvailable() const { return policy != Policy::NotRequired && policy != Policy::UnavailableOnOS; }
    bool operator==(const ClipboardReadAccessStatus&) const = default;

    static std::string rawValue(Policy policy);
    static std::optional<Policy> policyFrom(const std::string& raw);
};

// {"policy", "policy_available", "read_admitted", "reader_context": "caller_local", "contents_read": false}
void to_json(nlohmann::ordered_json& j, const ClipboardReadAccessStatus& status);

// Called right after the file is opened and right before its first read: the moments the file
// could be swapped.
struct ClipboardFileReadHooks {
    std::function<void()> afterOpen = [] {};
    std::function<void()> beforeRead = [] {};
};

namespace ClipboardPayloadBuilder {

inline constexpr std::int64_t defaultSizeLimit = 10'485'760;

ClipboardWriteRequest textRequest(const std::string& text, std::optional<std::string> alsoText = std::nullopt, bool allowLarge = false);
ClipboardWriteRequest dataRequest(std::string data, const std::string& utiIdentifier, std::optional<std::string> alsoText = std::nullopt,
                                  bool allowLarge = false);
// Throws ClipboardServiceError.
ClipboardWriteRequest dataRequest(const std::filesystem::path& file, const std::optional<std::string>& uti,
                                  std::optional<std::string> alsoText = std::nullopt, bool allowLarge = false,
                                  std::int64_t sizeLimit = defaultSizeLimit);
ClipboardWriteRequest base64Request(const std::string& base64, const std::string& utiIdentifier,
                                    std::optional<std::string> alsoText = std::nullopt, bool allowLarge = false);

// The bytes of a regular file whose identity holds through the read; throws ClipboardServiceError.
std::string readFile(const std::filesystem::path& file, std::optional<std::int64_t> maximumBytes,
                     const ClipboardFileReadHooks& hooks = {});
// The type for a file name's extension, else "public.data".
std::string typeForFileName(const std::filesystem::path& file);

}  // namespace ClipboardPayloadBuilder

namespace ClipboardPathResolver {
// The path with a leading "~" expanded to the home folder.
std::filesystem::path filePath(const std::string& path);
}  // namespace ClipboardPathResolver

}  // namespace glimmet
