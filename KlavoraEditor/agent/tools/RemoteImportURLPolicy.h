#pragma once
// Whether an address an agent sent may be fetched: https only, no credentials or control
// characters, a real host and port, nothing on the local network, and a host whose every address
// is public. The endpoint carries the admitted addresses, so the download connects to exactly
// those and a second name lookup cannot steer it elsewhere.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

struct RemoteImportResolvedEndpoint {
    std::string url;
    std::string host;  // decoded, brackets trimmed, lower-cased
    int port = 443;
    std::vector<std::string> addresses;
    bool hostIsAddressLiteral = false;
    bool operator==(const RemoteImportResolvedEndpoint&) const = default;
    // "host:port:addr1,[addr2]" for curl's resolve list; none for an address literal.
    std::optional<std::string> curlResolveEntry() const;
};

namespace RemoteImportURLPolicy {

class PolicyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parts of an address as the policy reads them; none when the text is not a URL.
struct URLParts {
    std::string scheme;  // lower-cased
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host;  // decoded, as written (brackets kept)
    std::optional<long> port;
    std::string path;  // decoded
};
std::optional<URLParts> parse(const std::string& url);

// Numeric host addresses for a host and port (the system resolver); tests swap it.
using Resolver = std::function<std::vector<std::string>(const std::string& host, int port)>;
std::vector<std::string> systemResolve(const std::string& host, int port);
// Whether a numeric address (v4 or v6, zone allowed) lies outside every private, loopback,
// link-local, shared, documentation and reserved range.
bool isPublicAddress(const std::string& numeric);

// Blocking; throws PolicyError with one of the policy's sentences.
RemoteImportResolvedEndpoint resolve(const std::string& url, const Resolver& resolver = systemResolve,
                                     const std::function<bool(const std::string&)>& admits = isPublicAddress);

// The address reduced to scheme, host and port.
std::string origin(const std::string& url);
// Every https address inside a text reduced to its origin.
std::string withOriginsOnly(const std::string& text);

}  // namespace RemoteImportURLPolicy
}  // namespace klavora::editor
