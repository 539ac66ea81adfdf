#pragma once
// The application's own URI scheme: the pages are the embedded web interface, and only pages of
// this scheme may call commands.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::shell {

inline constexpr std::string_view kAppScheme = "klavora";

// The embedded file a request path names: "/" and "" name "/index.html"; the query and fragment
// are not part of the key. Empty for a path that cannot name a file.
std::string asset_key_for(std::string_view uri_path);

struct AppResponse {
    int status = 404;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to one request of the application's scheme, from the embedded files. Documents carry
// their content-security policy; nothing is sniffed.
AppResponse serve_app_request(std::string_view uri_path);

// The content type served for a file, by its extension.
std::string_view mime_type_for(std::string_view file);

// True for a URI of the application's scheme ("klavora://...").
bool is_app_origin(std::string_view uri);

// Where a link that leaves the application's pages may go: web, mail and telephone addresses open
// in the user's own programs; anything else is refused.
bool is_external_address(std::string_view uri);

}  // namespace klavora::shell
