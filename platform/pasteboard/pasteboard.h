#pragma once
// The system pasteboard as the editor uses it: one set of contents at a time, replaced by
// `clearContents`, holding strings and data under named types and a list of file URLs. Writes
// answer whether the pasteboard took them. Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::pasteboard {

class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // Empties the pasteboard; later writes add to the new contents.
    virtual void clearContents() = 0;
    virtual bool setString(const std::string& value, const std::string& type) = 0;
    virtual bool setData(const std::string& bytes, const std::string& type) = 0;
    virtual bool writeFileURLs(const std::vector<std::filesystem::path>& files) = 0;

    virtual std::optional<std::string> string(const std::string& type) const = 0;
    virtual std::optional<std::string> data(const std::string& type) const = 0;
    virtual std::vector<std::filesystem::path> fileURLs() const = 0;
    virtual std::vector<std::string> types() const = 0;
};

// Pasteboard type names of the contents every program understands.
inline constexpr const char* kPlainTextType = "text/plain";
inline constexpr const char* kFileURLType = "text/uri-list";
inline constexpr const char* kPNGType = "image/png";
inline constexpr const char* kTIFFType = "image/tiff";

// "file:" URLs of local paths, percent-encoded, one per line (the uri-list form), and back.
std::string encodeFileURLs(const std::vector<std::filesystem::path>& files);
std::vector<std::filesystem::path> decodeFileURLs(const std::string& uriList);

}  // namespace platform::pasteboard
