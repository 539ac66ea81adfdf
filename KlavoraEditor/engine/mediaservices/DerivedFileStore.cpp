#include "KlavoraEditor/engine/mediaservices/DerivedFileStore.h"

#include "KlavoraEditor/core/foundation/Sha256.h"
#include "KlavoraEditor/server/runtime/EditorLaunch.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <system_error>

namespace klavora::editor {

namespace fs = std::filesystem;

namespace {

DerivedFileStore makeStore(const fs::path& directory, bool preserves) {
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    return DerivedFileStore{directory, preserves};
}

bool isRealDirectory(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const fs::path& DerivedFileStore::root() {
    static const fs::path folder = EditorUserHome::cachesDirectory() / "KlavoraEditor";
    return folder;
}

const DerivedFileStore& DerivedFileStore::stillRenders() {
    static const DerivedFileStore store = makeStore(root() / "StillRenders", false);
    return store;
}

const DerivedFileStore& DerivedFileStore::sequenceVisuals() {
    static const DerivedFileStore store = makeStore(root() / "SequenceVisuals", false);
    return store;
}

const DerivedFileStore& DerivedFileStore::transcripts() {
    static const DerivedFileStore store{EditorUserHome::cachesDirectory() / kEditorIdentifier / "Transcripts", false};
    return store;
}

const DerivedFileStore& DerivedFileStore::voiceActivity() {
    static const DerivedFileStore store = makeStore(root() / "VoiceActivity", false);
    return store;
}

const DerivedFileStore& DerivedFileStore::audioPan() {
    static const DerivedFileStore store = makeStore(root() / "audio-pan-v1", true);
    return store;
}

const std::vector<DerivedFileStore>& DerivedFileStore::all() {
    static const std::vector<DerivedFileStore> stores = [] {
        std::error_code ignored;
        fs::create_directories(transcripts().directory, ignored);
        return std::vector<DerivedFileStore>{stillRenders(), sequenceVisuals(), transcripts(), voiceActivity(),
                                             audioPan()};
    }();
    return stores;
}

std::set<std::string> DerivedFileStore::liveStoreNames() {
    std::set<std::string> names;
    const fs::path standardRoot = root().lexically_normal();
    for (const auto& store : all()) {
        const fs::path directory = store.directory.lexically_normal();
        if (directory.parent_path() == standardRoot) names.insert(directory.filename().string());
    }
    return names;
}

std::string DerivedFileStore::fingerprint(const fs::path& source) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(source.lexically_normal(), ec);
    if (ec) resolved = source.lexically_normal();
    std::int64_t size = 0;
    std::uint64_t timeBits = 0;
    struct stat st {};
    if (::lstat(source.c_str(), &st) == 0) {
        size = static_cast<std::int64_t>(st.st_size);
        const double seconds = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
        timeBits = seconds == 0 ? 0 : std::bit_cast<std::uint64_t>(seconds);
    }
    Sha256 hash;
    hash.update(resolved.string() + "|" + std::to_string(size) + "|" + std::to_string(timeBits));
    return hash.hexDigest().substr(0, 24);
}

std::vector<fs::path> DerivedFileStore::subdirectories(const fs::path& folder, const std::set<std::string>& excluded) {
    if (!isRealDirectory(folder)) return {};
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) return {};
    std::sort(names.begin(), names.end());
    std::vector<fs::path> out;
    for (const auto& name : names) {
        if (excluded.count(name) || name == "." || name == "..") continue;
        if (isRealDirectory(folder / name)) out.push_back(folder / name);
    }
    return out;
}

void DerivedFileStore::removeSubdirectories(const fs::path& folder, const std::set<std::string>& excluded) {
    for (const auto& child : subdirectories(folder, excluded)) {
        std::error_code ignored;
        fs::remove_all(child, ignored);
    }
}

}  // namespace klavora::editor
