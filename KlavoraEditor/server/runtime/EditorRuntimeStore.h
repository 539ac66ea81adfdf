#pragma once
// The runtime directory through which a running editor announces itself: runtime.json (the
// descriptor clients read) and runtime.lock (held for the editor's whole life). One store per
// process owns both; every operation is safe from any thread.

#include "KlavoraEditor/server/runtime/EditorLaunch.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::editor {

struct EditorRuntimeDescriptor {
    int protocolVersion = 1;
    std::string editorVersion;
    std::int32_t pid = 0;
    std::uint16_t port = 0;
    std::string secret;
    EditorLaunchMode mode = EditorLaunchMode::visible;
    std::string startedAt;  // ISO-8601, UTC, whole seconds, "Z"
    std::optional<int> agentApiVersion;

    bool operator==(const EditorRuntimeDescriptor&) const = default;

    // Sorted keys, pretty-printed with " : ", "/" unescaped, no newline after the closing brace.
    std::string encode() const;
    // Every key but agentApiVersion required and well typed; other keys ignored.
    static std::optional<EditorRuntimeDescriptor> decode(const std::string& text);
    static std::string timestampNow();
};

struct EditorRuntimeError : std::runtime_error {
    using std::runtime_error::runtime_error;
    static EditorRuntimeError alreadyRunning() {
        return EditorRuntimeError("Another Klavora Editor process already owns the runtime.");
    }
};

class EditorRuntimeStore {
public:
    explicit EditorRuntimeStore(std::filesystem::path directory);
    ~EditorRuntimeStore();
    EditorRuntimeStore(const EditorRuntimeStore&) = delete;
    EditorRuntimeStore& operator=(const EditorRuntimeStore&) = delete;

    // KLAVORA_EDITOR_RUNTIME_DIR when not empty ("~" expanded), else
    // <application support>/<main application identifier>/editor-runtime.
    static std::filesystem::path runtimeDirectory(const Environment& environment);
    static EditorRuntimeStore& shared();  // over the process environment at first use
    static std::string makeSecret();      // 43 URL-safe Base64 characters of 32 random bytes
    static bool sameLocation(const std::filesystem::path& a, const std::filesystem::path& b);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path runtimeFile() const { return directory_ / "runtime.json"; }
    std::filesystem::path lockFile() const { return directory_ / "runtime.lock"; }

    // Creates the directory (private to the user), takes runtime.lock; throws alreadyRunning when
    // another process holds it.
    void acquireLock();
    void releaseLock();
    bool isLockHeld() const;  // on a fresh descriptor, so the owner gets the same answer
    void publish(const EditorRuntimeDescriptor& descriptor);
    std::optional<EditorLaunchMode> publishedMode() const;
    void updateMode(EditorLaunchMode mode);
    void withdraw();  // removes runtime.json only when this process published it
    std::optional<EditorRuntimeDescriptor> readDescriptor() const;

private:
    void write(const EditorRuntimeDescriptor& descriptor) const;

    std::filesystem::path directory_;
    mutable std::mutex mutex_;
    int lockDescriptor_ = -1;
    std::optional<std::int32_t> publishedPID_;
    std::optional<EditorRuntimeDescriptor> publishedDescriptor_;
};

// Makes `directory` (with its parents) and insists that it is a real folder owned by this user;
// then sets it to 0700. Throws EditorRuntimeError otherwise.
void ensurePrivateDirectory(const std::filesystem::path& directory);

}  // namespace klavora::editor
