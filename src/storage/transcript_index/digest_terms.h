#pragma once
// The search index over the digests: an FTS5 trigram table over `chat_digests.text_lower`, kept in
// step by triggers, that finds the chats containing a term and counts its occurrences without
// reading the digests themselves.

#include "src/storage/sqlite/sqlite.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace klavora::transcript_index {

// Creates the table, its triggers and its counting function on `conn`; run inside the index's
// migration transaction. A table created afresh indexes the digests already stored.
void ensure_digest_terms(sqlite::Conn& conn);
// Registers the counting function on a connection (once per connection).
void register_digest_terms_function(sqlite::Conn& conn);

// True when the index answers `term` exactly as a scan of the digest text would: three characters
// or more, and nothing the digest's turn markers could contain ("[t12", "2026-01-02]", "agent]").
bool term_is_indexed(std::string_view term);

// The chats (by chat id) whose digest contains `term`, with the number of non-overlapping
// occurrences, as std::string::find counts them from left to right.
std::map<std::string, std::int64_t> term_occurrences(sqlite::Conn& conn, std::string_view term);

}  // namespace klavora::transcript_index
