#include "src/workspaces/pty/register.h"

#include "src/workspaces/pty/pty_manager.h"

#include <nlohmann/json.hpp>

namespace klavora::pty {
namespace {

using dispatch::Call;
using Json = dispatch::Json;

std::shared_ptr<PtyManager> manager(Call& c) { return c.state<PtyManager>("state"); }

template <class T>
Json opt_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json();
}

}  // namespace

void add_commands(dispatch::CommandTable& t) {
    t.add_inline("pty_open", [](Call& c) -> Json {
        auto m = manager(c);
        return m->open(&c.app().events(), c.arg<OpenArgs>("args"));
    });
    t.add_inline("pty_open_channel", [](Call& c) -> Json {
        auto m = manager(c);
        auto args = c.arg<OpenArgs>("args");
        return m->open(&c.app().events(), args, c.channel("dataChannel"));
    });
    t.add_inline("pty_write", [](Call& c) -> Json {
        auto m = manager(c);
        auto a = c.arg<WriteArgs>("args");
        m->write(a.id, a.data);
        return Json();
    });
    t.add_inline("pty_resize", [](Call& c) -> Json {
        auto m = manager(c);
        auto a = c.arg<ResizeArgs>("args");
        m->resize(a.id, a.rows, a.cols);
        return Json();
    });
    t.add_inline("pty_set_flow", [](Call& c) -> Json {
        auto m = manager(c);
        auto a = c.arg<SetFlowArgs>("args");
        m->set_flow(a.id, a.paused);
        return Json();
    });
    t.add_inline("pty_set_visible", [](Call& c) -> Json {
        auto m = manager(c);
        auto a = c.arg<SetVisibleArgs>("args");
        return m->set_visible(a.id, a.visible, a.seq);
    });
    t.add_inline("pty_reveal_snapshot", [](Call& c) -> Json {
        auto m = manager(c);
        auto a = c.arg<RevealSnapshotArgs>("args");
        return opt_json(m->reveal_snapshot(a.id, a.force, a.seq));
    });
    t.add_inline("pty_live_snapshot", [](Call& c) -> Json {
        auto m = manager(c);
        return opt_json(m->live_snapshot(c.arg<std::string>("id")));
    });
    t.add_inline("pty_load_snapshot", [](Call& c) -> Json {
        auto m = manager(c);
        return opt_json(m->load_snapshot(c.arg<std::string>("snapshotKey")));
    });
    t.add_inline("pty_mark_active", [](Call& c) -> Json {
        auto m = manager(c);
        m->mark_active(c.arg<MarkActiveArgs>("args").id);
        return Json();
    });
    t.add_inline("pty_stats", [](Call& c) -> Json { return manager(c)->stats(); });
    t.add_inline("pty_close", [](Call& c) -> Json {
        auto m = manager(c);
        m->close(c.arg<std::string>("id"));
        return Json();
    });
    t.add_inline("pty_close_for_workspace", [](Call& c) -> Json {
        auto m = manager(c);
        m->close_for_workspace(c.arg<std::string>("workspaceId"));
        return Json();
    });
    t.add_inline("pty_kill_all_runs", [](Call& c) -> Json {
        manager(c)->close_all_runs();
        return Json();
    });
}

}  // namespace klavora::pty
