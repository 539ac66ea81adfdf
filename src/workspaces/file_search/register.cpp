#include "src/workspaces/file_search/register.h"

#include "src/base/error/error.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

using namespace klavora::file_search;

KLAVORA_RECORD_SPEC(FuzzySearchArgs, "FuzzySearchArgs",
                    {req<&FuzzySearchArgs::root>("root"), req<&FuzzySearchArgs::query>("query"),
                     opt<&FuzzySearchArgs::limit>("limit"), opt<&FuzzySearchArgs::include_dirs>("includeDirs")})

namespace klavora::file_search {

using dispatch::Call;
using dispatch::PoolJob;
using Json = dispatch::Json;

std::vector<FileHit> fuzzy_search_files(const SearchIndex& index, const FuzzySearchArgs& args) {
    auto entries = index.get_or_build(args.root);
    const std::size_t limit = args.limit ? std::max<std::uint64_t>(*args.limit, 1) : kDefaultLimit;
    const bool include_dirs = args.include_dirs.value_or(true);
    auto query = utf8::trim(args.query);
    if (!query.empty()) return rank(*entries, query, include_dirs, limit);
    std::vector<FileHit> hits;
    for (const auto& e : *entries) {
        if (hits.size() >= limit) break;
        if (e.is_dir && !include_dirs) continue;
        hits.push_back(to_hit(e, 0, {}));
    }
    return hits;
}

void add_commands(dispatch::CommandTable& t, workspace_folders::FolderCheck known) {
    // The index walks only folders the application owns, never a root the page makes up.
    t.add_task_pool("fuzzy_search_files", "file search task: ", [known](Call& c) -> PoolJob {
        auto index = c.state<SearchIndex>("state");
        auto args = c.arg<FuzzySearchArgs>("args");
        workspace_folders::require_known_path(known, db::Db(), args.root, "fuzzy_search_files");
        return [index, args] { return Json(fuzzy_search_files(*index, args)); };
    });
    t.add_task_pool("find_workspace_files", "file lookup task: ", [known](Call& c) -> PoolJob {
        auto index = c.state<SearchIndex>("state");
        auto root = c.arg<std::string>("root");
        workspace_folders::require_known_path(known, db::Db(), root, "find_workspace_files");
        auto names = c.arg<std::vector<std::string>>("names");
        if (names.size() > kMaxNames)
            throw AppError::other(fmt::format("find_workspace_files takes at most {} names, got {}", kMaxNames, names.size()));
        return [index, root, names] {
            Json out = Json::array();
            for (const auto& path : unique_files(*index->get_or_build(root), names))
                out.push_back(path ? Json(*path) : Json());
            return out;
        };
    });
}

}  // namespace klavora::file_search
