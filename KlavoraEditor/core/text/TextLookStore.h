#pragma once
// The user's saved text looks: one JSON file, "text-looks-v1.json", shared by every project and
// window, read afresh at the start of every change and replaced atomically. One store per process;
// confined to the main thread.

#include "KlavoraEditor/core/text/TextLook.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class TextLookStore {
public:
    static constexpr std::size_t kMaximumLooks = 64;
    static constexpr std::size_t kMaximumBytes = 524288;

    // The process-wide store in the editor's support folder.
    static TextLookStore& shared();
    // A store for a library file; reads it at once.
    explicit TextLookStore(std::filesystem::path url);

    const std::vector<SavedTextLook>& looks() const { return looks_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    const std::filesystem::path& url() const { return url_; }
    // Called after `looks` or `loadError` changed.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // The file's looks, checked; throws TextLookError, a decoding or a file-system error. Changes nothing.
    std::vector<SavedTextLook> readLibrary() const;
    // Reads the file again; a failure is kept in `loadError` and leaves `looks` and the file as they were.
    void refresh();
    // Stores a look under a name, replacing the entry `id` when given; returns the stored entry.
    SavedTextLook save(const std::string& name, const TextLook& look, const std::optional<std::string>& id = std::nullopt);
    void rename(const std::string& id, const std::string& newName);
    void remove(const std::string& id);
    // Writes a whole list and publishes it.
    void writeLibrary(const std::vector<SavedTextLook>& list);

private:
    void publish(std::vector<SavedTextLook> looks, std::optional<std::string> loadError);

    std::filesystem::path url_;
    std::vector<SavedTextLook> looks_;
    std::optional<std::string> loadError_;
    std::function<void()> onChange_;
};

} // namespace klavora::editor
