#pragma once
// Projects of chat.db, their automatic titles and the city visits of their workspaces.

#include "src/storage/db/db.h"

namespace klavora::db {

class ProjectStore : StoreBase {
public:
    using StoreBase::StoreBase;

    Project find_project(std::string_view id) const;
    std::vector<Project> list_projects() const;
    static void insert_project_with_tx(sqlite::Conn& tx, const NewProject& project, bool automatic_title);
    void create_project_with_automatic_title(const NewProject& project, bool automatic_title) const;
    void rename_project(std::string_view id, std::string_view name) const;
    void reorder_projects(const std::vector<std::string>& ids) const;
    void set_project_icon(std::string_view id, const OptText& icon) const;
    void set_project_icon_if_absent(std::string_view id, std::string_view icon) const;
    void set_project_mode_scope(std::string_view id, std::string_view scope) const;
    void set_project_setup_script(std::string_view id, const OptText& script) const;
    void set_project_run_script(std::string_view id, const OptText& script) const;
    void set_project_default_branch(std::string_view id, std::string_view branch) const;
    void set_scratch_project_remote(std::string_view id, std::string_view remote_url, std::string_view default_branch,
                                    const OptText& github_owner, const OptText& github_name) const;
    void delete_project(std::string_view id) const;
    static void delete_project_rows(sqlite::Conn& tx, std::string_view id);
    bool bind_automatic_project_title(std::string_view project_id, std::string_view workspace_id,
                                      std::string_view chat_id) const;
    std::optional<TitleTarget> automatic_project_title_target(std::string_view chat_id) const;

    // City visits.
    std::vector<CityVisit> list_city_visits() const;
    std::vector<std::string> list_city_visit_directory_names() const;
    static void detach_project_city_visits(sqlite::Conn& tx, std::string_view project_id);
    static void detach_workspace_city_visit(sqlite::Conn& tx, std::string_view workspace_id);
};

}  // namespace klavora::db
