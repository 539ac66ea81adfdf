#pragma once
// What a workspace keeps in its .context folder beside the code: plans, action prompts and files,
// workspace copies of transcripts, and the copy of the whole folder into another workspace.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::fs_commands {

struct PlanEntry {
    std::string rel_path, title, slug;
    std::uint64_t updated_at = 0;
};

std::string plan_title(std::string_view markdown);
// Lower-cased ASCII letters and digits joined by single "-", cut to 50 characters; "untitled".
std::string plan_slugify(std::string_view title);
// The same, cut to 60 characters; "plan".
std::string slugify(std::string_view text);

std::vector<PlanEntry> list_plans(const std::string& cwd);
std::string save_plan(const std::string& cwd, const std::string& content);
std::string save_action_prompt(const std::string& cwd, const std::string& slug, const std::string& content);
std::string save_action_file(const std::string& cwd, const std::string& filename, const std::string& content);
std::string save_transcript(const std::string& cwd, const std::string& id, const std::string& content);

// False when either workspace has no .context folder; top-level "restore-kept" is not carried over.
bool copy_context_contents(const std::string& source_cwd, const std::string& dest_cwd);
void copy_dir_contents_filtered(const std::filesystem::path& source, const std::filesystem::path& destination,
                                const std::function<bool(const std::string& name)>& keep);

}  // namespace klavora::fs_commands
