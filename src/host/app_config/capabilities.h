#pragma once
// Which of the shell's own operations ("plugin:<module>|<command>") each window may call: the
// shell's permission catalogue and the application's four window capabilities, resolved into one
// table at start-up. The application's own commands are not looked up here.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::app_config {

struct ScopeValue {
    std::string url;  // the only scope values are {"url": <pattern>}
};

struct Permission {
    std::vector<std::string> allow;  // command names
    std::vector<std::string> deny;
    std::vector<ScopeValue> scope_allow;
};

struct CatalogueEntry {
    std::vector<std::string> default_set;  // local or qualified identifiers, in stored order
    std::map<std::string, Permission> permissions;
};

using Catalogue = std::map<std::string, CatalogueEntry>;

// The shell's permission catalogue: 19 entries.
const Catalogue& catalogue();

struct Resolution {
    std::vector<std::string> allowed;  // command keys, in resolution order, repeats kept
    std::vector<std::string> denied;
    std::vector<std::pair<std::string, ScopeValue>> scope_allow;  // (plug-in name, value)
};

// What a qualified identifier ("dialog:allow-open", "core:default") grants.
Resolution resolve(const Catalogue& catalogue, std::string_view qualified);

// A window-label pattern: "*" matches any run of characters; the rest matches itself.
bool label_matches(std::string_view pattern, std::string_view label);

struct Grant {
    bool local = true;
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
};

struct CapabilityTable {
    std::map<std::string, std::vector<Grant>> allowed;
    std::map<std::string, std::vector<Grant>> denied;
    std::map<std::string, std::vector<ScopeValue>> global_scope_allow;
    bool app_commands_checked = false;
};

// The application's capabilities resolved against the catalogue.
CapabilityTable build_capability_table(const Catalogue& catalogue);

// Checks every call of a shell operation against the table.
class CommandAuthority {
public:
    explicit CommandAuthority(CapabilityTable table) : table_(std::move(table)) {}
    // True when a page of the application (`local`) in window `window_label` may call `key`.
    bool allows(std::string_view key, std::string_view window_label, bool local = true) const;
    // True when `url` matches an allowed address pattern of the opener.
    bool opener_allows(std::string_view url) const;
    const CapabilityTable& table() const { return table_; }

private:
    CapabilityTable table_;
};

}  // namespace klavora::app_config
