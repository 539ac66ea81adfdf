#pragma once
// The small file steps the session's library and derivations share.

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace klavora::editor {

// Something (file, folder, link) exists at the path.
bool fileExists(const std::filesystem::path& path);
// Removes a file or folder; errors are ignored.
void removeItemQuietly(const std::filesystem::path& path);
// Creates the folder and writes the bytes through a temporary sibling renamed into place.
void writeFileAtomically(const std::filesystem::path& file, const std::string& bytes);

// Hands a media operation's result to a completion: the mapped value, or the error.
template <class From, class To, class Map>
std::function<void(std::optional<From>, std::exception_ptr)> mappedCompletion(
    std::function<void(std::optional<To>, std::exception_ptr)> completion, Map map) {
    return [completion = std::move(completion), map = std::move(map)](std::optional<From> done, std::exception_ptr error) {
        if (!completion) return;
        if (!done) {
            completion(std::nullopt, error);
            return;
        }
        completion(map(*done), nullptr);
    };
}

} // namespace klavora::editor
