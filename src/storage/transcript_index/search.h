#pragma once
// Transcript search: ranked chats with snippets, matched by words against the digests of the index.

#include "src/storage/transcript_index/index_store.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::transcript_index {

inline constexpr std::size_t kMaxSearchTerms = 8;
inline constexpr std::size_t kSnippetWindow = 160;

struct Candidate {
    std::string id;
    std::string title;
    std::string workspace_name;
    std::string updated_at;
};

struct Snippet {
    std::string text;
    std::optional<std::uint64_t> turn_index;
};

// The body of the agent read `zem_search_transcripts`: answers {"indexState", "hits"}.
nlohmann::ordered_json search(Index& index, const Sources& sources, const ChatConn& chat,
                              const nlohmann::json& args);
nlohmann::ordered_json search(const ChatConn& chat, const nlohmann::json& args);

std::vector<std::string> search_terms(std::string_view query);
bool search_terms_overflow(std::string_view query);
std::vector<nlohmann::ordered_json> search_with(sqlite::Conn& index, const std::vector<Candidate>& candidates,
                                                const std::vector<std::string>& terms, std::size_t limit);
std::string escape_like(std::string_view term);
std::string mask_labels(std::string_view text);
std::optional<Snippet> snippet_around(std::string_view text, std::string_view term, std::size_t window);

}  // namespace klavora::transcript_index
