#pragma once
// Three-dimensional colour look-up tables in ".cube" text files: parsing, a process-wide cache that
// notices file changes, a size limit, and the import of a chosen file into the editor's LUT library
// ("KlavoraEditor/luts/<project id or default>/<sha-256>.cube" in the application support folder).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct CubeTable {
    int dimension = 0;        // lattice points per axis, 2...128
    std::vector<float> data;  // N³ entries of red, green, blue (0...1) and alpha 1; red fastest
    bool operator==(const CubeTable&) const = default;
};

class LUTReadError : public std::runtime_error {
public:
    enum class Kind { noFile, invalid };
    LUTReadError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

    static LUTReadError noFile(const std::string& path);
    static LUTReadError invalid(const std::string& fileName);

private:
    Kind kind_;
};

namespace LUTReader {

inline constexpr std::uint64_t kMaximumFileBytes = 134217728;  // 128 MiB

std::optional<CubeTable> parseCube(std::string_view text);
// The table of the file at `path`, read once per modification; nothing for a missing, oversized,
// non-UTF-8 or malformed file (the size refusal is logged). Any thread.
std::shared_ptr<const CubeTable> table(const std::string& path);
// The table of the file as it is now, with the same refusals, read afresh and kept nowhere (the
// renderer keeps its cubes in its own bounded store).
std::shared_ptr<const CubeTable> read(const std::string& path);
// The library copy of the file (made unless it is there already); throws LUTReadError, or the file
// system's error. `libraryRoot` is the application support folder.
std::filesystem::path importToLibrary(const std::string& path, const std::optional<std::string>& projectId,
                                      const std::filesystem::path& libraryRoot);
// The application support folder's LUT library folder for a scope.
std::filesystem::path libraryFolder(const std::filesystem::path& applicationSupport,
                                    const std::optional<std::string>& projectId);

} // namespace LUTReader
} // namespace klavora::editor
