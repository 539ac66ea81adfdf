#pragma once
// The revision library of one project: one catalogue file per project, read and changed one
// holder at a time across every editor process (the package publication lease on the
// catalogue's path, retried every 10 ms), with stale callers refused through the catalogue's
// `revision` counter. A damaged catalogue is never written over: every operation refuses, and
// a copy of its bytes is kept beside it as "<name>-unreadable-<digest>.json".
//
// Every operation runs synchronously on the caller's thread; run it away from the main thread.

#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "KlavoraEditor/persistence/store/ExportRevisionLabel.h"
#include "KlavoraEditor/persistence/store/RevisionCatalog.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace klavora::editor {

class ProjectRevisionArchive {
public:
    using Path = std::filesystem::path;
    static constexpr std::int64_t kFileLimit = 67'108'864;
    static constexpr std::size_t kMaxRecords = 64;

    struct Save {
        std::string name;
        std::string timelineId;
        EditSourceSnapshot source;
    };
    struct Rename {
        std::string id;
        std::string name;
    };
    struct Approve {
        std::string id;
        bool approved = true;
    };
    struct SelectFinal {
        std::optional<std::string> id;
    };
    struct Delete {
        std::string id;
    };
    using Change = std::variant<Save, Rename, Approve, SelectFinal, Delete>;

    // The catalogue file as lstat reports it; only regular files have one.
    struct FileIdentity {
        std::int64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanos = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanos = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct ExportLabels {
        Path url;
        std::optional<FileIdentity> stamp;
        std::int64_t revision = 0;
        std::vector<ExportRevisionLabel> labels;
    };

    // Waits for the library lock, then reads, labels or changes the catalogue.
    static RevisionCatalog load(const Path& url, const CancellationToken& cancellation = {});
    static ExportLabels exportLabels(const Path& url, const std::optional<ExportLabels>& previous,
                                     const CancellationToken& cancellation = {});
    static RevisionCatalog apply(const Change& change, const Path& url, std::int64_t expectedRevision,
                                 const CancellationToken& cancellation = {});

    // The steps run while the lock is held.
    static RevisionCatalog readCatalog(const Path& url, const CancellationToken& cancellation = {});
    static ExportLabels readLabels(const Path& url, const std::optional<ExportLabels>& previous,
                                   const CancellationToken& cancellation = {});
    static RevisionCatalog applyAndWrite(const Change& change, const Path& url, std::int64_t expectedRevision,
                                         const CancellationToken& cancellation = {});
    static std::optional<FileIdentity> identity(const Path& url);

    // The trimmed name when it holds 1 to 80 characters on one line without control characters.
    static std::optional<std::string> validName(const std::string& name);
    // <Application Support>/KlavoraEditor/revisions-v1/<sha256 of the project id>.json.
    static std::optional<Path> libraryURL(const std::string& projectId);
    // Stamps of the font files the project's text clips use; empty until the text layer installs it.
    static std::function<std::map<std::string, SourceStamp>(const nlohmann::json& project)>& fontStampsOf();
    // SHA-256 of the stamps as sorted-key JSON; none when they cannot be encoded.
    static std::optional<std::string> fontStampsDigest(const std::map<std::string, SourceStamp>& stamps);
};

}  // namespace klavora::editor
