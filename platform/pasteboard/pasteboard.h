#pragma once
// The system pasteboard as the editor uses it: one set of contents at a time, replaced by
// `clear_contents`, holding strings and data under named types and a list of file URLs. Writes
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
    virtual void clear_contents() = 0;
    virtual bool set_string(const std::string& value, const std::string& type) = 0;
    virtual bool set_data(const std::string& bytes, const std::string& type) = 0;
    virtual bool write_file_urls(const std::vector<std::filesystem::path>& files) = 0;

    virtual std::optional<std::string> string(const std::string& type) const = 0;
    virtual std::optional<std::string> data(const std::string& type) const = 0;
    virtual std::vector<std::filesystem::path> file_urls() const = 0;
    virtual std::vector<std::string> types() const = 0;
};

// Pasteboard type names of the contents every program understands.
inline constexpr const char* kPlainTextType = "text/plain";
inline constexpr const char* kFileURLType = "text/uri-list";
inline constexpr const char* kPNGType = "image/png";
inline constexpr const char* kTIFFType = "image/tiff";

// "file:" URLs of local paths, percent-encoded, one per line (the uri-list form), and back.
std::string encode_file_urls(const std::vector<std::filesystem::path>& files);
std::vector<std::filesystem::path> decode_file_urls(const std::string& uriList);

}  // namespace platform::pasteboard
