#include "src/agents/agent_reads/agent_reads.h"
#include "src/storage/db/workspaces.h"

#include "src/storage/db/content.h"
#include "src/base/error/error.h"
#include "src/storage/transcript_index/search.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::agent_reads {
namespace {

Json search(const Context& context, sqlite::Conn& conn, const Json& args) {
    transcript_index::ChatConn chat{&conn, nullptr};
    if (context.search) return context.search(chat, args);
    return transcript_index::search(chat, nlohmann::json(args));
}

}  // namespace

Caller Caller::resolve(sqlite::Conn& conn, const Json& args) {
    Caller caller;
    const Json* id = nullptr;
    if (args.is_object()) {
        auto it = args.find("chatSessionId");
        if (it != args.end() && it->is_string()) id = &*it;
    }
    if (id) caller.chat_id = std::string(utf8::trim(id->get_ref<const std::string&>()));
    if (caller.chat_id.empty()) throw AppError::other("missing chatSessionId");
    try {
        sqlite::Stmt st = conn.prepare("SELECT workspace_id FROM chats WHERE id = ?1");
        st.bind(1, caller.chat_id);
        if (st.step()) caller.workspace_id = st.text(0);
    } catch (const sqlite::SqlError& e) {
        throw labelled("resolve caller", e.what());
    }
    if (args.is_object()) {
        auto cwd = args.find("cwd");
        if (cwd != args.end() && cwd->is_string()) {
            std::string_view trimmed = utf8::trim(cwd->get_ref<const std::string&>());
            if (!trimmed.empty()) caller.cwd = std::string(trimmed);
        }
    }
    return caller;
}

Json origin_json(const std::optional<std::string>& origin_chat_id) {
    if (!origin_chat_id) return nullptr;
    return Json{{"chatId", *origin_chat_id}};
}

std::optional<std::string> chat_editor_project(const sqlite::Stmt& row, int chat_col, int workspace_col) {
    return db::effective_editor_project_link(row.opt_text(chat_col), row.opt_text(workspace_col));
}

Json whoami_with_conn(sqlite::Conn& conn, const Caller& caller) {
    try {
        sqlite::Stmt st = conn.prepare(
            "SELECT c.title, c.workspace_id, w.name, w.project_id, p.name, c.mode, c.agent_type, c.model_id,"
            " c.origin_chat_id, c.origin_depth, c.editor_project_path, w.editor_project_path"
            " FROM chats c JOIN workspaces w ON w.id = c.workspace_id JOIN projects p ON p.id = w.project_id"
            " WHERE c.id = ?1");
        st.bind(1, caller.chat_id);
        if (!st.step())
            throw AppError::other(fmt::format("chat {} has no row yet; send one message first", caller.chat_id));
        Json out = Json::object();
        out["chatId"] = caller.chat_id;
        out["chatTitle"] = st.text(0);
        out["workspaceId"] = st.text(1);
        out["workspaceName"] = st.text(2);
        out["projectId"] = st.text(3);
        out["projectName"] = st.text(4);
        out["mode"] = st.text(5);
        out["provider"] = st.text(6);
        auto model = st.opt_text(7);
        out["model"] = model ? Json(*model) : Json(nullptr);
        out["origin"] = origin_json(st.opt_text(8));
        out["depth"] = st.i64(9);
        auto editor = chat_editor_project(st, 10, 11);
        out["editorProjectPath"] = editor ? Json(*editor) : Json(nullptr);
        return out;
    } catch (const sqlite::SqlError& e) {
        throw labelled("whoami", e.what());
    }
}

Json dispatch(std::string_view op, const Json& args) { return dispatch(Context{}, op, args); }

Json dispatch(const Context& context, std::string_view op, const Json& args) {
    std::optional<DiffTarget> target;
    Json status;
    {
        db::PooledConn conn = context.db.read();
        Caller caller = Caller::resolve(*conn, args);
        if (op == "zem_whoami") return whoami_with_conn(*conn, caller);
        if (op == "zem_read_chat") return read_chat_with_conn(*conn, args);
        if (op == "zem_list_chats") return list_chats_with_conn(*conn, caller, args);
        if (op == "zem_list_projects") return list_projects_with_conn(*conn);
        if (op == "zem_list_workspaces") return list_workspaces_with_conn(*conn, caller, args);
        if (op == "zem_search_transcripts") return search(context, *conn, args);
        if (op != "zem_workspace_status") throw AppError::other(fmt::format("unknown zem op: {}", op));
        std::tie(status, target) = workspace_status_with_conn(*conn, caller, args);
    }
    // The connection is back in the pool before git runs.
    return attach_workspace_diff(std::move(status), target, context.diff);
}

}  // namespace klavora::agent_reads
