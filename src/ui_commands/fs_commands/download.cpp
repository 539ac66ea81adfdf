#include "src/ui_commands/fs_commands/download.h"

#include "src/agents/agent_turns/text.h"
#include "src/base/error/error.h"
#include "src/ui_commands/fs_commands/fs_rules.h"
#include "src/base/text/utf8.h"

#include <boost/beast/http/status.hpp>
#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace klavora::fs_commands {
namespace {

namespace stdfs = std::filesystem;

std::atomic<std::uint64_t> g_media_dl_seq{0};
constexpr int kMaxVisited = 9;
constexpr long kTimeoutSeconds = 120;

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The lower-cased host of `url`; empty when it does not parse or has none.
std::string host_of(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    char* host = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return {};
    std::string out = ascii_lower(host);
    curl_free(host);
    return out;
}

bool link_extension(std::string_view ext) {
    static const char* const kExtensions[] = {"jpeg", "webp", "heic", "heif", "avif", "webm", "flac",
                                              "png",  "jpg",  "gif",  "bmp",  "svg",  "mp4",  "mov",
                                              "m4v",  "mp3",  "wav",  "m4a",  "ogg",  "aac"};
    auto lower = ascii_lower(ext);
    return std::find(std::begin(kExtensions), std::end(kExtensions), lower) != std::end(kExtensions);
}

std::string media_type_extension(const std::optional<std::string>& media_type) {
    static const std::map<std::string, std::string, std::less<>> kTypes = {
        {"image/png", "png"},   {"image/jpeg", "jpg"},      {"image/gif", "gif"},       {"image/bmp", "bmp"},
        {"image/svg", "svg"},   {"image/svg+xml", "svg"},   {"image/webp", "webp"},     {"image/avif", "avif"},
        {"image/heic", "heic"}, {"image/heif", "heic"},     {"video/mp4", "mp4"},       {"video/webm", "webm"},
        {"video/quicktime", "mov"}, {"audio/wav", "wav"},   {"audio/x-wav", "wav"},     {"audio/mpeg", "mp3"},
        {"audio/mp4", "m4a"},   {"audio/m4a", "m4a"},       {"audio/x-m4a", "m4a"},     {"audio/ogg", "ogg"},
        {"audio/aac", "aac"},   {"audio/aacp", "aac"},      {"audio/x-aac", "aac"},     {"audio/flac", "flac"},
        {"audio/x-flac", "flac"}};
    if (!media_type) return "bin";
    auto essence = ascii_lower(utf8::trim(std::string_view(*media_type).substr(0, media_type->find(';'))));
    auto it = kTypes.find(essence);
    return it == kTypes.end() ? "bin" : it->second;
}

std::string link_hash(std::string_view url) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    for (int i = 0; i < 8; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string status_text(long code) {
    auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(code));
    return fmt::format("{} {}", code, std::string_view(reason.data(), reason.size()));
}

// One GET of one address, streaming a 2xx body into a temporary file beside the final file.
struct Transfer {
    CURL* handle = nullptr;
    const stdfs::path* final_path = nullptr;
    std::uint64_t max_bytes = 0;
    long status = 0;
    bool headers_done = false;
    bool too_large = false;
    stdfs::path temp;
    int fd = -1;
    std::uint64_t total = 0;
    std::optional<std::string> write_error;

    ~Transfer() { discard(); }
    bool accepts_body() const { return status >= 200 && status < 300; }

    bool open_temp() {
        auto name = fmt::format(".{}.{}.{}.downloading", final_path->filename().string(), ::getpid(),
                                g_media_dl_seq.fetch_add(1));
        temp = final_path->parent_path() / name;
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) write_error = errno_text(errno);
        return fd >= 0;
    }
    void discard() {
        if (fd >= 0) ::close(fd), fd = -1;
        if (!temp.empty()) ::unlink(temp.c_str()), temp.clear();
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        std::string_view line(data, size * count);
        if (line == "\r\n" || line == "\n") static_cast<Transfer*>(user)->headers_done = true;
        return size * count;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t n = size * count;
        curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &t->status);
        if (!t->accepts_body()) return n;  // a redirect's or an error's body is not kept
        if (t->fd < 0 && !t->open_temp()) return 0;
        t->total += n;
        if (t->total > t->max_bytes) {
            t->too_large = true;
            return 0;
        }
        for (std::size_t done = 0; done < n;) {
            auto w = ::write(t->fd, data + done, n - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                t->write_error = errno_text(errno);
                return 0;
            }
            done += static_cast<std::size_t>(w);
        }
        return n;
    }
};

void ensure_curl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool trusted_media_host(std::string_view host, std::string_view domain) {
    if (host.empty() || domain.empty()) return false;
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

std::string media_file_name(std::string_view url, const std::optional<std::string>& media_type) {
    auto path = url.substr(0, url.find_first_of("?#"));
    auto segment = std::string(path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
    if (segment.empty()) segment = "download";
    std::string stem = segment, ext;
    auto dot = segment.rfind('.');
    if (dot != std::string::npos && (segment.size() - dot - 1 == 3 || segment.size() - dot - 1 == 4) &&
        link_extension(std::string_view(segment).substr(dot + 1))) {
        ext = segment.substr(dot + 1);
        stem = segment.substr(0, dot);
    } else {
        ext = media_type_extension(media_type);
    }
    auto clean = sanitise_path_segment(utf8::trim(stem));
    clean.erase(0, clean.find_first_not_of('.') == std::string::npos ? clean.size() : clean.find_first_not_of('.'));
    auto hash = link_hash(url);
    return clean.empty() ? fmt::format("media-{}.{}", hash, ext) : fmt::format("{}-{}.{}", clean, hash, ext);
}

std::string download_media_blocking(const std::string& url, const std::string& workspace_cwd,
                                    const std::optional<std::string>& media_type, const DownloadOptions& options) {
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        throw AppError::other(fmt::format("download_media: not http(s): {}", url));
    ensure_curl();
    auto host = host_of(url);
    if (!trusted_media_host(host, options.trusted_domain))
        throw AppError::other(fmt::format("download_media: untrusted host: {}", host));
    auto workspace = std::string(utf8::trim(workspace_cwd));
    if (workspace.empty()) throw AppError::other("download_media: empty workspace cwd");
    auto media = stdfs::path(workspace) / "media";
    auto final_path = media / media_file_name(url, media_type);
    auto name = final_path.filename();
    if (final_path.parent_path() != media || name == "." || name == "..")
        throw AppError::other("download_media: path escapes workspace");

    std::error_code ec;
    if (stdfs::is_regular_file(final_path, ec) && stdfs::file_size(final_path, ec) > 0 && !ec)
        return path_text(final_path);
    stdfs::create_directories(media, ec);
    if (ec) throw AppError::other(fmt::format("download_media: create {}: {}", path_text(media), ec.message()));

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw AppError::other("download_media: http client: cannot create a transfer");
    std::vector<std::string> visited = {url};
    std::string address = url;
    while (true) {
        Transfer t;
        t.handle = curl.get();
        t.final_path = &final_path;
        t.max_bytes = options.max_bytes;
        curl_easy_reset(curl.get());
        curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, kTimeoutSeconds);
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &Transfer::on_header);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Transfer::on_body);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
        // An announced length over the cap stops the transfer before anything is written.
        curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
        CURLcode result = curl_easy_perform(curl.get());
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &t.status);

        if (t.too_large || result == CURLE_FILESIZE_EXCEEDED) throw AppError::other("download_media: media too large");
        if (t.write_error)
            throw AppError::other(fmt::format("download_media: write {}: {}", path_text(t.temp.empty() ? final_path : t.temp),
                                              *t.write_error));
        if (result != CURLE_OK) {
            if (t.fd >= 0 || (t.headers_done && t.accepts_body()))
                throw AppError::other(fmt::format("download_media: body {}: {}", url, curl_easy_strerror(result)));
            throw AppError::other(fmt::format("download_media: GET {}: {}", url, curl_easy_strerror(result)));
        }
        if (t.status >= 300 && t.status < 400) {
            char* location = nullptr;
            curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
            if (location != nullptr && static_cast<int>(visited.size()) <= kMaxVisited &&
                trusted_media_host(host_of(location), options.trusted_domain)) {
                address = location;
                visited.push_back(address);
                continue;
            }
        }
        if (!t.accepts_body())
            throw AppError::other(fmt::format("download_media: GET {}: HTTP {}", url, status_text(t.status)));
        if (t.fd < 0 && !t.open_temp())
            throw AppError::other(fmt::format("download_media: write {}: {}", path_text(t.temp), *t.write_error));
        int closed = ::close(t.fd);
        t.fd = -1;
        if (closed != 0)
            throw AppError::other(fmt::format("download_media: write {}: {}", path_text(t.temp), errno_text(errno)));
        if (::rename(t.temp.c_str(), final_path.c_str()) != 0)
            throw AppError::other(
                fmt::format("download_media: finalize {}: {}", path_text(final_path), errno_text(errno)));
        t.temp.clear();
        return path_text(final_path);
    }
}

}  // namespace klavora::fs_commands
