#pragma once
// The editor's memory of agent edits that are being saved or have been answered: receipts of
// edit_apply requests named by a requestId (so an identical retry answers again without editing
// twice), and pending saves per editing session (so no edit starts while the previous edit of that
// session is still being written). One per process; nothing of it is written to disk. Main thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor {

class EditingSession;
class EditorSession;

class AgentEditReceipts {
public:
    struct Entry {
        std::weak_ptr<EditingSession*> session;
        const EditingSession* sessionAddress = nullptr;
        std::optional<std::string> digest;  // none for an unnamed receipt
        bool replayable = false;
        nlohmann::json payload = nlohmann::json::object();
        bool pending = true;
        bool saveFailed = false;
        std::optional<std::string> undoLabel;

        bool belongsTo(const EditorSession& session) const;
    };

    explicit AgentEditReceipts(std::size_t limit = 64, std::size_t retiredLimit = 1024)
        : limit_(limit), retiredLimit_(retiredLimit) {}

    bool hasPendingSave(const EditorSession& session) const;
    std::shared_ptr<Entry> lookup(const EditorSession& session, const std::string& requestId) const;
    std::optional<std::string> retiredDigest(const EditorSession& session, const std::string& requestId) const;
    // The new pending named receipt; throws an "operation_pending" failure.
    std::shared_ptr<Entry> begin(const EditorSession& session, const std::string& requestId, const std::string& digest);
    // The new pending unnamed receipt; throws an "operation_pending" failure.
    std::shared_ptr<Entry> beginUnnamed(const EditorSession& session);
    void finishUnnamed(const std::shared_ptr<Entry>& entry);
    void retire(const std::string& key, const std::string& digest);

    std::size_t liveCount() const { return entries_.size(); }

private:
    static std::string keyOf(const EditorSession& session, const std::string& requestId);
    std::shared_ptr<Entry> makeEntry(const EditorSession& session) const;

    std::size_t limit_;
    std::size_t retiredLimit_;
    std::map<std::string, std::shared_ptr<Entry>> entries_;
    std::vector<std::string> order_;
    std::vector<std::shared_ptr<Entry>> unnamed_;
    std::map<std::string, std::string> retired_;
    std::vector<std::string> retiredOrder_;
};

}  // namespace klavora::editor
