#pragma once
// The setup-script run of each workspace in chat.db.

#include "src/storage/db/db.h"

namespace klavora::db {

class SetupRunStore : StoreBase {
public:
    using StoreBase::StoreBase;

    std::optional<SetupRun> find_setup_run(std::string_view workspace_id) const;
    void setup_run_start(std::string_view workspace_id, std::string_view project_id, std::string_view command,
                         std::string_view run_id) const;
    bool setup_run_finish(std::string_view workspace_id, std::string_view status, const OptInt& exit_code,
                          std::string_view output, std::string_view run_id) const;
    void setup_run_release_workspace(std::string_view workspace_id, std::string_view run_id) const;
    void setup_run_release_unstarted_workspace(std::string_view workspace_id) const;
    void delete_setup_run(std::string_view workspace_id) const;
};

}  // namespace klavora::db
