#pragma once
// The derived-file cache: media the editor makes from source files (still images as short movies,
// filmstrips and waveforms, voice-activity spans, pan renders, transcripts), kept as files in one
// folder per kind so that every editor process of the user finds them again. A derived file is named
// after the fingerprint of its source, which changes whenever the source's path, size or
// modification time does, so a changed source never finds a stale derived file.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

struct DerivedFileStore {
    std::filesystem::path directory;
    // The store holds working folders of running editor processes, which clearing the cache keeps.
    bool preservesLiveProcessDirectories = false;

    // "KlavoraEditor" in the user's caches folder; never created here.
    static const std::filesystem::path& root();
    // The stores, each making its folder (and missing parents) on first use.
    static const DerivedFileStore& stillRenders();     // "StillRenders"
    static const DerivedFileStore& sequenceVisuals();  // "SequenceVisuals"
    static const DerivedFileStore& transcripts();      // "Transcripts" beside the root, in the editor's own caches folder
    static const DerivedFileStore& voiceActivity();    // "VoiceActivity"
    static const DerivedFileStore& audioPan();         // "audio-pan-v1"
    // The five stores in that order.
    static const std::vector<DerivedFileStore>& all();
    // Folder names of the stores of `all` that lie directly in the root.
    static std::set<std::string> liveStoreNames();

    // 24 lowercase hexadecimal digits of the source's resolved path, size and modification time
    // (0 and 0 when the file cannot be examined).
    static std::string fingerprint(const std::filesystem::path& source);
    // The real sub-folders of `folder` (not symbolic links), by name, without the names of `excluded`;
    // empty when `folder` is not a real folder or cannot be listed.
    static std::vector<std::filesystem::path> subdirectories(const std::filesystem::path& folder,
                                                             const std::set<std::string>& excluded);
    // Removes those sub-folders with their contents; failures are ignored.
    static void removeSubdirectories(const std::filesystem::path& folder, const std::set<std::string>& excluded);
};

}  // namespace klavora::editor
