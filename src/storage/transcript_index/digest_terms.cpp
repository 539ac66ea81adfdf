#include "src/storage/transcript_index/digest_terms.h"

#include "src/base/error/error.h"
#include "src/base/text/utf8.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace klavora::transcript_index {
namespace {

constexpr const char* kCountFunction = "digest_term_count";

// digest_term_count(digest_terms, term_chars): occurrences of the row's one matched phrase, each
// starting at least `term_chars` characters after the one counted before it. Trigram tokens sit
// one per character, so token offsets are character offsets.
void count_occurrences(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                       sqlite3_value** argv) {
    if (argc != 1) {
        sqlite3_result_error(result, "digest_term_count takes the term's length in characters", -1);
        return;
    }
    const sqlite3_int64 length = sqlite3_value_int64(argv[0]);
    int instances = 0;
    if (int rc = api->xInstCount(fts, &instances); rc != SQLITE_OK) {
        sqlite3_result_error_code(result, rc);
        return;
    }
    std::vector<int> offsets;
    offsets.reserve(static_cast<std::size_t>(instances));
    for (int i = 0; i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        if (int rc = api->xInst(fts, i, &phrase, &column, &offset); rc != SQLITE_OK) {
            sqlite3_result_error_code(result, rc);
            return;
        }
        offsets.push_back(offset);
    }
    std::sort(offsets.begin(), offsets.end());
    sqlite3_int64 count = 0;
    sqlite3_int64 free_from = 0;
    for (int offset : offsets) {
        if (offset < free_from) continue;
        ++count;
        free_from = offset + length;
    }
    sqlite3_result_int64(result, count);
}

fts5_api* fts5_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return nullptr;
    sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(st);
    sqlite3_finalize(st);
    return api;
}

bool table_exists(sqlite::Conn& conn, std::string_view name) {
    auto st = conn.prepare("SELECT 1 FROM sqlite_master WHERE name = ?1");
    st.bind(1, name);
    return st.step();
}

// Double quotes make the term one FTS5 string, whatever characters it has.
std::string quoted_phrase(std::string_view term) {
    std::string out = "\"";
    for (char c : term) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

void register_digest_terms_function(sqlite::Conn& conn) {
    fts5_api* api = fts5_of(conn.raw());
    if (!api || api->iVersion < 2) throw sqlite::SqlError("full-text search (FTS5) is not available in this SQLite");
    if (api->xCreateFunction(api, kCountFunction, nullptr, &count_occurrences, nullptr) != SQLITE_OK)
        throw sqlite::SqlError("cannot register digest_term_count");
}

void ensure_digest_terms(sqlite::Conn& conn) {
    if (!table_exists(conn, "digest_terms")) {
        // Digests written before the index existed stay searchable: they are indexed once, here.
        conn.exec(
            "CREATE VIRTUAL TABLE digest_terms USING fts5(text_lower, content='chat_digests',"
            " content_rowid='rowid', tokenize='trigram case_sensitive 1');"
            "INSERT INTO digest_terms (digest_terms) VALUES ('rebuild');");
    }
    conn.exec(
        "CREATE TRIGGER IF NOT EXISTS digest_terms_insert AFTER INSERT ON chat_digests BEGIN"
        " INSERT INTO digest_terms (rowid, text_lower) VALUES (NEW.rowid, NEW.text_lower); END;"
        "CREATE TRIGGER IF NOT EXISTS digest_terms_delete AFTER DELETE ON chat_digests BEGIN"
        " INSERT INTO digest_terms (digest_terms, rowid, text_lower) VALUES ('delete', OLD.rowid, OLD.text_lower); END;"
        "CREATE TRIGGER IF NOT EXISTS digest_terms_update AFTER UPDATE OF text_lower ON chat_digests BEGIN"
        " INSERT INTO digest_terms (digest_terms, rowid, text_lower) VALUES ('delete', OLD.rowid, OLD.text_lower);"
        " INSERT INTO digest_terms (rowid, text_lower) VALUES (NEW.rowid, NEW.text_lower); END;");
}

bool term_is_indexed(std::string_view term) {
    if (utf8::count_chars(term) < 3) return false;
    // The words of "[from another agent]" and the "[t<turn> <date>]" marker are in the digest's
    // text but not in what the index holds; a term they could contain is counted by a scan.
    for (std::string_view word : {"[from", "another", "agent]"})
        if (word.find(term) != std::string_view::npos) return false;
    return term.find_first_not_of("[]t0123456789-") != std::string_view::npos;
}

std::map<std::string, std::int64_t> term_occurrences(sqlite::Conn& conn, std::string_view term) {
    std::map<std::string, std::int64_t> out;
    auto st = conn.prepare(
        "SELECT d.chat_id, digest_term_count(digest_terms, ?2) FROM digest_terms"
        " JOIN chat_digests d ON d.rowid = digest_terms.rowid WHERE digest_terms MATCH ?1");
    st.bind(1, quoted_phrase(term)).bind(2, static_cast<std::int64_t>(utf8::count_chars(term)));
    while (st.step()) out.emplace(st.text(0), st.i64(1));
    return out;
}

}  // namespace klavora::transcript_index
