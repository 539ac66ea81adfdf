#include "src/workspaces/git_names/remote_url.h"

#include <algorithm>
#include <cctype>

namespace klavora::git_names {

std::string without_credentials(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    auto authority_start = scheme_end + 3;
    auto authority_end = url.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    auto authority = url.substr(authority_start, authority_end - authority_start);
    auto at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(url);
    std::string scheme(url.substr(0, scheme_end));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string kept;
    if (scheme == "ssh" || scheme == "git+ssh" || scheme == "ssh+git")
        kept = std::string(authority.substr(0, std::min(at, authority.find(':')))) + "@";
    return std::string(url.substr(0, authority_start)) + kept + std::string(authority.substr(at + 1)) +
           std::string(url.substr(authority_end));
}

}  // namespace klavora::git_names
