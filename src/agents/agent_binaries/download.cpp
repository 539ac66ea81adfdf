#include "src/agents/agent_binaries/download.h"

#include "src/agents/agent_binaries/history.h"
#include "src/agents/agent_binaries/http.h"
#include "src/agents/agent_binaries/promotion.h"
#include "src/agents/agent_binaries/store.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <zlib.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace klavora::agent_binaries {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "klavora::agent_binaries";
constexpr int kAttempts = 3;
constexpr std::size_t kGzipBuffer = 32768;

#if defined(__aarch64__)
constexpr const char* kTarget = "linux-arm64";
#else
constexpr const char* kTarget = "linux-x64";
#endif

// A failure of one attempt; `disk_full` ends the artifact at once.
struct AttemptError {
    std::string message;
    bool disk_full = false;
};

bool is_disk_full(const std::string& text) { return text.find(std::strerror(ENOSPC)) != std::string::npos; }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

std::uint64_t length_or_zero(const stdfs::path& path) {
    std::error_code ec;
    auto size = stdfs::file_size(path, ec);
    return ec ? 0 : size;
}

std::optional<std::string> visible_header(const HttpResponse& r, const std::string& name) {
    auto it = r.headers.find(name);
    if (it == r.headers.end()) return std::nullopt;
    for (unsigned char c : it->second)
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    return it->second;
}

// The size of the whole file from the answer's headers.
std::optional<std::uint64_t> transfer_total(const HttpResponse& r, std::uint64_t offset) {
    if (auto range = visible_header(r, "content-range"); range && range->find('/') != std::string::npos)
        if (auto n = parse_decimal_u64(range->substr(range->rfind('/') + 1))) return n;
    if (auto length = visible_header(r, "content-length"))
        if (auto n = parse_decimal_u64(*length)) return r.status == 206 ? *n + offset : *n;
    return std::nullopt;
}

class Rows {
public:
    Rows(const Sources& sources, AgentProvider p, bool upcoming, std::string version, const ProgressSink& sink)
        : sources_(sources), p_(p), upcoming_(upcoming), version_(std::move(version)), sink_(sink) {}
    void emit(const std::string& state, std::uint64_t bytes, std::optional<std::uint64_t> total, std::optional<std::uint32_t> attempt,
              std::optional<std::string> error = std::nullopt, std::optional<std::uint64_t> next_at = std::nullopt) const {
        if (!sink_) return;
        BinaryRow r;
        r.provider = p_;
        r.kind = upcoming_ ? "upcoming" : "current";
        r.state = state;
        r.version = version_;
        r.bytes_downloaded = bytes;
        r.bytes_total = total;
        r.attempt = attempt;
        r.error = std::move(error);
        r.next_attempt_unix_ms = next_at;
        try {
            r.custom_path = sources_.custom_path ? sources_.custom_path(p_) : std::nullopt;
        } catch (const std::exception&) {
            r.custom_path.reset();
        }
        try {
            sink_(progress_json(r));
        } catch (const std::exception&) {
            // A row that cannot be delivered is dropped.
        }
    }

private:
    const Sources& sources_;
    AgentProvider p_;
    bool upcoming_;
    std::string version_;
    const ProgressSink& sink_;
};

// Streams `from` through a decoder into `to`. Throws AttemptError.
void decompress(ArtifactCompression kind, const stdfs::path& from, const stdfs::path& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) throw AttemptError{fmt::format("open {}: {}", from.string(), std::strerror(errno))};
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        throw AttemptError{fmt::format("create {}: {}", to.string(), std::strerror(errno)), errno == ENOSPC};
    }
    auto fail = [&](const std::string& message, bool full = false) {
        std::fclose(in);
        std::fclose(out);
        std::error_code ignored;
        stdfs::remove(to, ignored);
        throw AttemptError{message, full};
    };
    auto put = [&](const void* data, std::size_t n) {
        if (n > 0 && std::fwrite(data, 1, n, out) != n) fail(fmt::format("write {}: {}", to.string(), std::strerror(errno)), errno == ENOSPC);
    };
    std::vector<char> input(kGzipBuffer), output(65536);
    if (kind == ArtifactCompression::Zstd) {
        ZSTD_DStream* stream = ZSTD_createDStream();
        if (stream == nullptr) fail("zstd decode: could not create a decoder");
        ZSTD_initDStream(stream);
        std::size_t last = 0;
        for (std::size_t n; (n = std::fread(input.data(), 1, input.size(), in)) > 0;) {
            ZSTD_inBuffer ib{input.data(), n, 0};
            while (ib.pos < ib.size) {
                ZSTD_outBuffer ob{output.data(), output.size(), 0};
                last = ZSTD_decompressStream(stream, &ob, &ib);
                if (ZSTD_isError(last)) {
                    std::string why = ZSTD_getErrorName(last);
                    ZSTD_freeDStream(stream);
                    fail(fmt::format("zstd decode: {}", why));
                }
                put(output.data(), ob.pos);
            }
        }
        ZSTD_freeDStream(stream);
        if (last != 0) fail("zstd decode: truncated input");
    } else {
        z_stream z{};
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fail("gzip decode: could not create a decoder");
        int rc = Z_OK;
        for (std::size_t n; rc != Z_STREAM_END && (n = std::fread(input.data(), 1, input.size(), in)) > 0;) {
            z.next_in = reinterpret_cast<Bytef*>(input.data());
            z.avail_in = static_cast<uInt>(n);
            while (z.avail_in > 0 && rc != Z_STREAM_END) {
                z.next_out = reinterpret_cast<Bytef*>(output.data());
                z.avail_out = static_cast<uInt>(output.size());
                rc = inflate(&z, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END) {
                    inflateEnd(&z);
                    fail(fmt::format("gzip decode: {}", z.msg ? z.msg : "corrupt data"));
                }
                put(output.data(), output.size() - z.avail_out);
            }
        }
        inflateEnd(&z);
        if (rc != Z_STREAM_END) fail("gzip decode: truncated input");
    }
    std::fclose(in);
    if (std::fclose(out) != 0) fail(fmt::format("write {}: {}", to.string(), std::strerror(errno)), errno == ENOSPC);
}

// One transfer of one attempt into the partial download; returns the candidate file to verify.
stdfs::path transfer(HttpClient& http, const std::string& url, const stdfs::path& partial, const RemoteArtifactEntry& entry,
                     std::uint32_t attempt, const Rows& rows) {
    std::uint64_t offset = length_or_zero(partial);
    std::optional<std::uint64_t> fixed_total;
    if (entry.compression == ArtifactCompression::None) fixed_total = entry.size;
    rows.emit("downloading", offset, fixed_total, attempt);

    std::FILE* file = nullptr;
    std::uint64_t count = 0;
    std::optional<std::uint64_t> total = fixed_total;
    bool decided = false;
    std::optional<AttemptError> write_error;
    auto last_row = Clock::time_point{};
    bool first_piece = true;
    auto open_for = [&](long status) {
        bool append = status == 206;
        file = std::fopen(partial.c_str(), append ? "ab" : "wb");
        if (file == nullptr) {
            write_error = AttemptError{fmt::format("open {}: {}", partial.string(), std::strerror(errno)), errno == ENOSPC};
            return;
        }
        count = append ? offset : 0;
    };
    HttpResponse response;
    try {
        response = http.get(url, offset > 0 ? std::optional<std::uint64_t>(offset) : std::nullopt,
                            [&](const HttpResponse& r, const char* data, std::size_t size) {
                                long status = r.status;
                                if (!decided) {
                                    decided = true;
                                    bool usable = status >= 200 && status < 300 && !(offset > 0 && status != 206);
                                    if (!usable) return false;
                                    open_for(status);
                                    if (write_error) return false;
                                    if (!total) total = transfer_total(r, offset);
                                }
                                if (file == nullptr) return false;
                                if (std::fwrite(data, 1, size, file) != size) {
                                    write_error = AttemptError{fmt::format("write {}: {}", partial.string(), std::strerror(errno)),
                                                               errno == ENOSPC};
                                    return false;
                                }
                                count += size;
                                auto now = Clock::now();
                                if (first_piece || now - last_row >= std::chrono::milliseconds(250)) {
                                    first_piece = false;
                                    last_row = now;
                                    rows.emit("downloading", count, total, attempt);
                                }
                                return true;
                            });
    } catch (const HttpTransportError& e) {
        if (file != nullptr) std::fclose(file);
        if (write_error) throw *write_error;
        throw AttemptError{e.after_body ? fmt::format("download read {}: {}", url, e.what())
                                        : fmt::format("download {}: {}", url, e.what())};
    }
    if (write_error) {
        if (file != nullptr) std::fclose(file);
        throw *write_error;
    }
    long status = response.status;
    std::error_code ignored;
    if (status == 416) {
        if (file != nullptr) std::fclose(file);
        stdfs::remove(partial, ignored);
        throw AttemptError{"server rejected resume range; retrying from zero"};
    }
    if (offset > 0 && status != 206) {
        if (file != nullptr) std::fclose(file);
        stdfs::remove(partial, ignored);
        throw AttemptError{"server did not honor resume range; retrying from zero"};
    }
    if (status < 200 || status >= 300) {
        if (file != nullptr) std::fclose(file);
        throw AttemptError{fmt::format("download {}: HTTP {}", url, status_text(status))};
    }
    if (file == nullptr) open_for(status);  // an empty body
    if (write_error) throw *write_error;
    if (!total) total = transfer_total(response, offset);
    rows.emit("downloading", count, total, attempt);
    if (std::fclose(file) != 0) throw AttemptError{fmt::format("write {}: {}", partial.string(), std::strerror(errno)), errno == ENOSPC};
    return partial;
}

// Nothing when the destination already holds a verified copy, else the staged path.
std::optional<stdfs::path> ensure_remote_artifact(const Sources& sources, AgentProvider p, bool upcoming, HttpClient& http,
                                                  const std::string& version, const RemoteArtifactEntry& entry,
                                                  const stdfs::path& destination, const ProgressSink& progress,
                                                  const Sleep& sleep) {
    if (!executable_error(destination)) {
        try {
            verify_remote_candidate(p, destination, entry);
            return std::nullopt;
        } catch (const std::exception&) {
            // Not the expected file: download it.
        }
    }
    auto staged = staged_artifact_path(destination);
    auto downloads = runtime_root(sources.app_data()) / ".downloads";
    auto partial = downloads / fmt::format("{}-{}-{}.download", identifier(p), version, entry.name);
    auto extracted = partial;
    extracted.replace_extension("extracted");
    std::optional<std::uint64_t> fixed_total;
    if (entry.compression == ArtifactCompression::None) fixed_total = entry.size;
    Rows rows(sources, p, upcoming, version, progress);
    std::string last_error = "download failed";
    for (std::uint32_t attempt = 1; attempt <= kAttempts; ++attempt) {
        AttemptError failure;
        try {
            std::error_code ec;
            stdfs::create_directories(downloads, ec);
            if (ec) throw AttemptError{fmt::format("create {}: {}", downloads.string(), ec.message()), ec == std::errc::no_space_on_device};
            auto url = expand_url_template(entry.url, p, version);
            auto candidate = transfer(http, url, partial, entry, attempt, rows);
            bool compressed = entry.compression != ArtifactCompression::None;
            try {
                if (compressed) {
                    decompress(entry.compression, partial, extracted);
                    candidate = extracted;
                }
                verify_remote_candidate(p, candidate, entry);
                copy_executable(candidate, staged);
            } catch (...) {
                std::error_code ignored;
                stdfs::remove(partial, ignored);
                if (compressed) stdfs::remove(extracted, ignored);
                throw;
            }
            std::error_code ignored;
            if (compressed) stdfs::remove(extracted, ignored);
            stdfs::remove(partial, ignored);
            return staged;
        } catch (const AttemptError& e) {
            failure = e;
        } catch (const std::exception& e) {
            failure = AttemptError{e.what(), is_disk_full(e.what())};
        }
        last_error = failure.message;
        if (failure.disk_full) {
            last_error = disk_full_message(p);
            break;
        }
        if (attempt == kAttempts) {
            last_error = fmt::format("{}: {}", entry.name, last_error);
            break;
        }
        auto pause = std::chrono::milliseconds(attempt == 1 ? 1000 : 2000);
        rows.emit("retrying", length_or_zero(partial), fixed_total, attempt + 1, failure.message,
                  now_unix_ms() + static_cast<std::uint64_t>(pause.count()));
        if (sleep) sleep(pause);
    }
    rows.emit("failed", length_or_zero(partial), fixed_total, kAttempts, last_error);
    throw AppError::other(last_error);
}

// Downloads under the provider's lock and then shows the provider's row, whatever the outcome.
void download_and_report(const Sources& sources, AgentProvider p, const RemoteBinaryEntry& entry, bool activate,
                         const ProgressSink& progress, const Sleep& sleep) {
    std::lock_guard lock(agent_provider_lock(p));
    try {
        download_remote_agent(sources, p, entry, activate, progress, sleep);
    } catch (...) {
        emit_current_agent_binary_row(sources, p, progress);
        throw;
    }
    emit_current_agent_binary_row(sources, p, progress);
}

void log_fallback(AgentProvider p, const std::string& error) {
    logging::warn(kLogTarget, fmt::format("remote agent binary download failed; falling back to bundled runtime: {}", error),
                  {{"provider", std::string(identifier(p))}});
}

BinaryRow bundled_step(AgentProvider p, const std::string& state, const std::optional<std::uint64_t>& total,
                       std::uint32_t attempt) {
    BinaryRow r;
    r.provider = p;
    r.state = state;
    r.version = "bundled";
    r.bytes_total = total;
    r.attempt = attempt;
    return r;
}

bool override_set() { return std::getenv("KLAVORA_AGENT_BINARY_MANIFEST_URL") != nullptr; }

}  // namespace

std::string expand_url_template(const std::string& text, AgentProvider p, const std::optional<std::string>& version) {
    auto out = replace_all(text, "{{agent}}", identifier(p));
    out = replace_all(out, "{{target}}", kTarget);
    out = replace_all(out, "{{current_version}}", package_version());
    return replace_all(out, "{{version}}", version.value_or(""));
}

std::vector<std::string> manifest_urls(const Sources& sources) {
    auto urls = manifest_override_urls();
    if (sources.default_manifest_url) urls.push_back(*sources.default_manifest_url);
    std::vector<std::string> unique;
    for (auto& url : urls)
        if (std::find(unique.begin(), unique.end(), url) == unique.end()) unique.push_back(std::move(url));
    return unique;
}

std::optional<RemoteBinaryEntry> fetch_remote_manifest_entry(const Sources& sources, AgentProvider p) {
    HttpClient http(sources.http_ca_file);
    std::optional<std::string> last_error;
    for (const auto& location : manifest_urls(sources)) {
        auto url = expand_url_template(location, p, std::nullopt);
        std::string body;
        HttpResponse response;
        try {
            response = http.get(url, std::nullopt, [&](const HttpResponse&, const char* data, std::size_t size) {
                body.append(data, size);
                return body.size() <= 16 * 1024 * 1024;
            });
        } catch (const HttpTransportError& e) {
            if (e.after_body && e.status >= 200 && e.status < 300)
                throw AppError::other(fmt::format("read manifest {}: {}", url, e.what()));
            last_error = fmt::format("{}: {}", url, e.what());
            continue;
        }
        if (response.status == 404) continue;
        if (response.status < 200 || response.status >= 300) {
            last_error = fmt::format("{}: HTTP {}", url, status_text(response.status));
            continue;
        }
        nlohmann::json manifest;
        try {
            manifest = nlohmann::json::parse(body);
        } catch (const nlohmann::json::exception& e) {
            throw AppError::json(e.what());
        }
        if (auto entry = parse_manifest_entry(manifest, p)) return entry;
    }
    if (!override_set()) return std::nullopt;
    throw AppError::other(last_error.value_or("No usable agent binary manifest entry found"));
}

bool managed_meta_matches_manifest(const stdfs::path& app_data, AgentProvider p, const stdfs::path& program,
                                   const RemoteBinaryEntry& entry) {
    auto version = managed_version_for_path(program);
    if (!version) return false;
    BinaryMetadata m;
    try {
        m = parse_metadata(platform::fs::read_file(metadata_path(app_data, p, *version)));
    } catch (const std::exception&) {
        return false;
    }
    auto same = [](const std::string& a, const std::string& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    if (!entry.artifact.sha256 || !same(*entry.artifact.sha256, m.sha256)) return false;
    if (entry.companions.size() != m.companions.size()) return false;
    for (const auto& c : entry.companions) {
        if (!c.sha256) return false;
        auto it = std::find_if(m.companions.begin(), m.companions.end(), [&](const auto& r) { return r.name == c.name; });
        if (it == m.companions.end() || !same(it->sha256, *c.sha256)) return false;
    }
    return true;
}

void verify_remote_candidate(AgentProvider p, const stdfs::path& file, const RemoteArtifactEntry& entry) {
    std::uint64_t size;
    try {
        size = stdfs::file_size(file);
    } catch (const std::exception& e) {
        throw AppError::io(e.what());
    }
    if (entry.size && size != *entry.size)
        throw AppError::other(fmt::format("{} size mismatch: expected {}, got {}", entry.name, *entry.size, size));
    if (!entry.sha256)
        throw AppError::other(fmt::format("agent-binary-manifest.json has no sha256 for {} {}", file.string(), entry.name));
    auto actual = sha256_file(file);
    auto expected = *entry.sha256;
    bool same = actual.size() == expected.size() &&
                std::equal(actual.begin(), actual.end(), expected.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                });
    if (!same) throw AppError::other(fmt::format("{} sha256 mismatch: expected {}, got {}", entry.name, expected, actual));
    if (auto problem = native_executable_error(file))
        throw AppError::other(fmt::format("{} runtime artifact {} validation failed: {}", identifier(p), entry.name, *problem));
}

stdfs::path download_remote_agent(const Sources& sources, AgentProvider p, const RemoteBinaryEntry& entry, bool activate,
                                  const ProgressSink& progress, const Sleep& sleep) {
    auto version = sanitize_version(entry.version);
    auto app_data = sources.app_data();
    auto folder = runtime_root(app_data) / std::string(identifier(p)) / version;
    try {
        stdfs::create_directories(folder);
    } catch (const std::exception& e) {
        throw AppError::io(e.what());
    }
    HttpClient http(sources.http_ca_file);
    PromotionPairs pairs;
    Companions companions;
    auto main_path = folder / entry.artifact.name;
    std::size_t main_index = SIZE_MAX;
    try {
        if (auto staged = ensure_remote_artifact(sources, p, !activate, http, version, entry.artifact, main_path, progress, sleep)) {
            pairs.emplace_back(*staged, main_path);
            main_index = 0;
        }
        for (const auto& c : entry.companions) {
            auto destination = folder / c.name;
            if (auto staged = ensure_remote_artifact(sources, p, !activate, http, version, c, destination, progress, sleep)) {
                if (main_index == SIZE_MAX) {
                    pairs.emplace_back(*staged, destination);
                } else {
                    pairs.insert(pairs.begin() + static_cast<std::ptrdiff_t>(main_index), {*staged, destination});
                    ++main_index;
                }
            }
            companions.emplace_back(c.name, destination);
        }
    } catch (...) {
        for (const auto& [staged, target] : pairs) {
            std::error_code ignored;
            stdfs::remove(staged, ignored);
        }
        throw;
    }
    promote_runtime_artifacts(pairs);
    write_metadata(app_data, p, version, main_path, std::nullopt, companions);
    if (activate) return link_agent_runtime(app_data, p, main_path, companions);
    return main_path;
}

stdfs::path stage_agent_with_remote_fallback(const Sources& sources, AgentProvider p, const ProgressSink& progress,
                                             const Sleep& sleep) {
    std::optional<std::string> remote_error;
    try {
        auto entry = local_manifest_entry(sources.manifest_candidates, p);
        if (!entry) entry = fetch_remote_manifest_entry(sources, p);
        if (entry) return download_remote_agent(sources, p, *entry, true, progress, sleep);
    } catch (const std::exception& e) {
        remote_error = e.what();
    }
    if (remote_error && override_set()) throw AppError::other(*remote_error);
    if (remote_error) log_fallback(p, *remote_error);

    auto app_data = sources.app_data();
    auto link = link_path(app_data, p);
    if (managed_agent_link_is_valid(app_data, p, link) && bundled_managed_copy_is_current(sources, p, link)) return link;
    auto source = bundled_agent_source(sources, p);
    if (!source) {
        if (remote_error) throw AppError::other(is_disk_full(*remote_error) ? disk_full_message(p) : *remote_error);
        throw AppError::other(fmt::format("{}, and this installation has no copy of {} to install.", kDownloadsUnavailable,
                                          info(p).display_name));
    }
    std::error_code ec;
    auto size = stdfs::file_size(*source, ec);
    auto total = ec ? std::nullopt : std::optional<std::uint64_t>(size);
    std::string last = "bundled staging failed";
    for (std::uint32_t attempt = 1;; ++attempt) {
        if (progress) progress(progress_json(bundled_step(p, "downloading", total, attempt)));
        try {
            return stage_agent_from_bundle(sources, p);
        } catch (const std::exception& e) {
            last = e.what();
        }
        if (attempt == kAttempts) throw AppError::other(last);
        auto pause = std::chrono::milliseconds(attempt == 1 ? 1000 : 2000);
        auto retry = bundled_step(p, "retrying", std::nullopt, attempt + 1);
        retry.error = last;
        retry.next_attempt_unix_ms = now_unix_ms() + static_cast<std::uint64_t>(pause.count());
        if (progress) progress(progress_json(retry));
        if (sleep) sleep(pause);
    }
}

void prefetch_upcoming_agent(const Sources& sources, AgentProvider p, const ProgressSink& progress, const Sleep& sleep) {
    auto entry = fetch_remote_manifest_entry(sources, p);
    if (!entry) return;
    download_and_report(sources, p, *entry, false, progress, sleep);
}

void upgrade_agent_if_drifted(const Sources& sources, AgentProvider p, const ProgressSink& progress, const Sleep& sleep) {
    auto app_data = sources.app_data();
    auto link = link_path(app_data, p);
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(link, ec))) return;
    auto installed = managed_version_for_path(link);
    if (!installed || installed->empty()) return;
    if (*installed == "bundled" && bundled_agent_source(sources, p)) return;
    auto entry = local_manifest_entry(sources.manifest_candidates, p);
    if (!entry) return;
    if (sanitize_version(entry->version) == *installed && managed_agent_link_is_valid(app_data, p, link) &&
        managed_meta_matches_manifest(app_data, p, link, *entry))
        return;
    download_and_report(sources, p, *entry, true, progress, sleep);
}

}  // namespace klavora::agent_binaries
