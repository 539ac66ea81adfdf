#include "KlavoraEditor/engine/session/SessionFiles.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

namespace klavora::editor {

bool fileExists(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void removeItemQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    const auto temporary = file.parent_path() / ("." + file.filename().string() + "-" + makeUuidString() + ".write");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            removeItemQuietly(temporary);
            throw std::runtime_error("The file " + file.filename().string() + " could not be written.");
        }
    }
    std::filesystem::rename(temporary, file);
}

} // namespace klavora::editor
