#include "KlavoraEditor/agent/v2/AgentEditReceipts.h"

#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <algorithm>

namespace klavora::editor {

bool AgentEditReceipts::Entry::belongsTo(const EditorSession& session) const {
    return !this->session.expired() && sessionAddress == &session;
}

std::string AgentEditReceipts::keyOf(const EditorSession& session, const std::string& requestId) {
    return session.editorSessionID + ":" + requestId;
}

std::shared_ptr<AgentEditReceipts::Entry> AgentEditReceipts::makeEntry(const EditorSession& session) const {
    auto entry = std::make_shared<Entry>();
    entry->session = session.lifetime();
    entry->sessionAddress = &session;
    return entry;
}

bool AgentEditReceipts::hasPendingSave(const EditorSession& session) const {
    for (const auto& [key, entry] : entries_)
        if (entry->pending && entry->belongsTo(session)) return true;
    for (const auto& entry : unnamed_)
        if (entry->pending && entry->belongsTo(session)) return true;
    return false;
}

std::shared_ptr<AgentEditReceipts::Entry> AgentEditReceipts::lookup(const EditorSession& session,
                                                                   const std::string& requestId) const {
    auto it = entries_.find(keyOf(session, requestId));
    if (it == entries_.end() || !it->second->belongsTo(session)) return nullptr;
    return it->second;
}

std::optional<std::string> AgentEditReceipts::retiredDigest(const EditorSession& session,
                                                            const std::string& requestId) const {
    auto it = retired_.find(keyOf(session, requestId));
    return it == retired_.end() ? std::nullopt : std::optional(it->second);
}

std::shared_ptr<AgentEditReceipts::Entry> AgentEditReceipts::begin(const EditorSession& session,
                                                                  const std::string& requestId,
                                                                  const std::string& digest) {
    if (hasPendingSave(session))
        throw AgentRecipeFailure("operation_pending", "This project's preceding edit is still being saved. Retry the "
                                                      "same request after it finishes.");
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second->session.expired())
            it = entries_.erase(it);  // purged, not retired
        else
            ++it;
    }
    std::erase_if(order_, [&](const std::string& key) { return !entries_.contains(key); });
    if (order_.size() >= limit_) {
        auto victim = std::find_if(order_.begin(), order_.end(), [&](const std::string& key) { return !entries_.at(key)->pending; });
        if (victim == order_.end())
            throw AgentRecipeFailure("operation_pending", "The edit receipt queue is busy. Retry shortly.");
        retire(*victim, entries_.at(*victim)->digest.value_or(""));
        entries_.erase(*victim);
        order_.erase(victim);
    }
    auto entry = makeEntry(session);
    entry->digest = digest;
    entry->replayable = true;
    const std::string key = keyOf(session, requestId);
    entries_[key] = entry;
    order_.push_back(key);
    return entry;
}

std::shared_ptr<AgentEditReceipts::Entry> AgentEditReceipts::beginUnnamed(const EditorSession& session) {
    if (hasPendingSave(session))
        throw AgentRecipeFailure("operation_pending",
                                 "This project's preceding edit is still being saved. Retry after it finishes.");
    auto entry = makeEntry(session);
    unnamed_.push_back(entry);
    return entry;
}

void AgentEditReceipts::finishUnnamed(const std::shared_ptr<Entry>& entry) {
    std::erase_if(unnamed_, [&](const auto& candidate) { return candidate == entry; });
}

void AgentEditReceipts::retire(const std::string& key, const std::string& digest) {
    if (!retired_.contains(key)) retiredOrder_.push_back(key);
    retired_[key] = digest;
    while (retiredOrder_.size() > retiredLimit_) {
        retired_.erase(retiredOrder_.front());
        retiredOrder_.erase(retiredOrder_.begin());
    }
}

}  // namespace klavora::editor
