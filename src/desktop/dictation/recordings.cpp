#include "src/desktop/dictation/recordings.h"

#include "src/base/error/error.h"
#include "src/host/dispatch/events.h"
#include "src/storage/app_home/app_home.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::dictation_recordings {
namespace {

constexpr auto kGrace = std::chrono::seconds(60);

std::string text(const stdfs::path& path) { return path.string(); }

// Each byte's value in the Base64 alphabet, or -1.
constexpr std::array<int, 256> kBase64Values = [] {
    std::array<int, 256> values{};
    values.fill(-1);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return values;
}();

void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string wav(std::string_view pcm, std::uint32_t sample_rate) {
    std::string out;
    out.reserve(kWavHeaderBytes + pcm.size());
    const auto n = static_cast<std::uint64_t>(pcm.size());
    out += "RIFF";
    put_le(out, n + 36, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);
    put_le(out, 1, 2);
    put_le(out, sample_rate, 4);
    put_le(out, static_cast<std::uint64_t>(sample_rate) * 2, 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, n, 4);
    out.append(pcm);
    return out;
}

stdfs::path wav_path(const stdfs::path& folder, const std::string& id) { return folder / (id + ".wav"); }
stdfs::path json_path(const stdfs::path& folder, const std::string& id) { return folder / (id + ".json"); }

void make_folder(const stdfs::path& folder) {
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) throw AppError::other(fmt::format("create {}: {}", text(folder), ec.message()));
}

void write_atomic(const stdfs::path& path, std::string_view bytes) {
    const stdfs::path temporary = text(path) + ".tmp-" + std::to_string(::getpid());
    auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        throw AppError::other(fmt::format("write {}: {}", text(path), std::strerror(error)));
    };
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            fail(error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int error = errno;
        ::close(fd);
        fail(error);
    }
    if (::close(fd) != 0) fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
}

void remove_recording(const stdfs::path& folder, const std::string& id) {
    for (const auto& path : {wav_path(folder, id), json_path(folder, id)}) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw AppError::other(fmt::format("remove {}: {}", text(path), std::strerror(errno)));
    }
}

void remove_quietly(const stdfs::path& folder, const std::string& id) {
    try {
        remove_recording(folder, id);
    } catch (const AppError&) {
    }
}

template <class T>
std::optional<T> unsigned_at(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_number_unsigned()) return std::nullopt;
    auto value = it->get<std::uint64_t>();
    if (value > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(value);
}

std::optional<Metadata> read_metadata(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto record = nlohmann::json::parse(content, nullptr, false);
    if (!record.is_object()) return std::nullopt;
    auto string_at = [&](const char* key) -> std::optional<std::string> {
        auto it = record.find(key);
        if (it == record.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    Metadata m;
    auto id = string_at("recordingId");
    auto reason = string_at("reason");
    auto created = unsigned_at<std::uint64_t>(record, "createdAtMs");
    auto duration = unsigned_at<std::uint64_t>(record, "durationMs");
    auto rate = unsigned_at<std::uint32_t>(record, "sampleRate");
    auto length = unsigned_at<std::uint64_t>(record, "byteLength");
    if (!id || !reason || !created || !duration || !rate || !length) return std::nullopt;
    if (auto chat = record.find("chatId"); chat != record.end() && !chat->is_null()) {
        if (!chat->is_string()) return std::nullopt;
        m.chat_id = chat->get<std::string>();
    }
    m.recording_id = *id;
    m.reason = *reason;
    m.created_at_ms = *created;
    m.duration_ms = *duration;
    m.sample_rate = *rate;
    m.byte_length = *length;
    return m;
}

// True when the file was modified at least the grace period ago, or its time cannot be read; a
// younger file, or one dated in the future, may still be being written.
bool stale(const stdfs::path& path) {
    std::error_code ec;
    auto modified = stdfs::last_write_time(path, ec);
    if (ec) return true;
    auto now = stdfs::file_time_type::clock::now();
    return modified <= now && now - modified >= kGrace;
}

}  // namespace

Json Metadata::json() const {
    Json out = Json::object();
    out["recordingId"] = recording_id;
    out["createdAtMs"] = created_at_ms;
    out["durationMs"] = duration_ms;
    out["sampleRate"] = sample_rate;
    out["byteLength"] = byte_length;
    out["reason"] = reason;
    out["chatId"] = chat_id ? Json(*chat_id) : Json(nullptr);
    return out;
}

bool valid_id(std::string_view id) {
    if (id.size() < 8 || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::string decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) throw std::runtime_error("invalid length");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::size_t pad = 0;
        if (last) pad = text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int value = k < 4 - pad ? kBase64Values[static_cast<unsigned char>(text[i + k])] : 0;
            if (value < 0) throw std::runtime_error(fmt::format("invalid symbol at offset {}", i + k));
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // The bits a padded group does not use must be zero, so each text has one decoding.
        if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0))
            throw std::runtime_error(fmt::format("invalid last symbol at offset {}", i + 3 - pad));
        out += static_cast<char>((group >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((group >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(group & 0xFF);
    }
    return out;
}

std::vector<Metadata> list_in(const stdfs::path& folder) {
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec) throw AppError::other(fmt::format("read {}: {}", text(folder), ec.message()));
    std::vector<Metadata> records;
    std::vector<std::string> wav_stems;
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        auto stem_of = [&](std::string_view extension) -> std::optional<std::string> {
            if (!name.ends_with(extension)) return std::nullopt;
            std::string stem = name.substr(0, name.size() - extension.size());
            return valid_id(stem) ? std::optional(stem) : std::nullopt;
        };
        if (name.find(".tmp-") != std::string::npos) {
            if (stale(it->path())) stdfs::remove(it->path(), ec), ec.clear();
        } else if (auto stem = stem_of(".wav")) {
            wav_stems.push_back(*stem);
        } else if (auto stem = stem_of(".json")) {
            auto record = read_metadata(it->path());
            std::error_code exists_ec;
            if (!record || record->recording_id != *stem || !stdfs::exists(wav_path(folder, *stem), exists_ec))
                remove_quietly(folder, *stem);
            else
                records.push_back(std::move(*record));
        }
    }
    for (const auto& stem : wav_stems) {
        bool paired = std::any_of(records.begin(), records.end(), [&](const Metadata& m) { return m.recording_id == stem; });
        if (!paired && stale(wav_path(folder, stem))) remove_quietly(folder, stem);
    }
    std::stable_sort(records.begin(), records.end(), [](const Metadata& a, const Metadata& b) {
        if (a.created_at_ms != b.created_at_ms) return a.created_at_ms > b.created_at_ms;
        return a.recording_id < b.recording_id;
    });
    return records;
}

void cleanup_with_budget(const stdfs::path& folder, std::uint64_t now_ms) {
    auto records = list_in(folder);
    const std::uint64_t cutoff = now_ms > kMaxAgeMs ? now_ms - kMaxAgeMs : 0;
    std::vector<Metadata> kept;
    for (auto& record : records) {
        if (record.created_at_ms < cutoff) remove_quietly(folder, record.recording_id);
        else kept.push_back(std::move(record));
    }
    std::uint64_t total = 0;
    for (const auto& record : kept) total += record.byte_length + kWavHeaderBytes;
    while (total > kBudgetBytes && !kept.empty()) {
        const auto& oldest = kept.back();
        remove_quietly(folder, oldest.recording_id);
        const std::uint64_t size = oldest.byte_length + kWavHeaderBytes;
        total = total > size ? total - size : 0;
        kept.pop_back();
    }
}

Metadata save(const stdfs::path& folder, const SaveRequest& request, std::uint64_t now_ms) {
    if (!valid_id(request.recording_id)) throw AppError::other("invalid recordingId");
    if (request.pcm_base64.size() > kMaxBase64Bytes) throw AppError::other("recording too large");
    std::string pcm;
    try {
        pcm = decode_base64(request.pcm_base64);
    } catch (const std::runtime_error& e) {
        throw AppError::other(fmt::format("invalid pcmBase64: {}", e.what()));
    }
    make_folder(folder);
    if (request.sample_rate == 0) throw AppError::other("sampleRate must be positive");
    if (pcm.size() > kMaxPcmBytes)
        throw AppError::other(fmt::format("recording too large ({} bytes, limit {})", pcm.size(), kMaxPcmBytes));
    Metadata m{request.recording_id, now_ms, request.duration_ms, request.sample_rate, pcm.size(), request.reason,
               request.chat_id};
    write_atomic(wav_path(folder, m.recording_id), wav(pcm, m.sample_rate));
    write_atomic(json_path(folder, m.recording_id), m.json().dump());
    cleanup_with_budget(folder, now_ms);
    return m;
}

std::vector<Metadata> list(const stdfs::path& folder, std::uint64_t now_ms) {
    make_folder(folder);
    cleanup_with_budget(folder, now_ms);
    return list_in(folder);
}

Json read(const stdfs::path& folder, const std::string& recording_id) {
    make_folder(folder);
    if (!valid_id(recording_id)) throw AppError::other("invalid recordingId");
    auto m = read_metadata(json_path(folder, recording_id));
    if (!m) throw AppError::other(fmt::format("recording {} not found", recording_id));
    std::ifstream in(wav_path(folder, recording_id), std::ios::binary);
    if (!in) throw AppError::other(fmt::format("read recording {}: {}", recording_id, std::strerror(errno)));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw AppError::other(fmt::format("read recording {}: {}", recording_id, std::strerror(errno)));
    if (bytes.size() < kWavHeaderBytes || !bytes.starts_with("RIFF"))
        throw AppError::other(fmt::format("recording {} is not a WAV file", recording_id));
    Json out = Json::object();
    out["pcmBase64"] = dispatch::base64_encode(std::string_view(bytes).substr(kWavHeaderBytes));
    out["sampleRate"] = m->sample_rate;
    out["durationMs"] = m->duration_ms;
    return out;
}

void remove(const stdfs::path& folder, const std::string& recording_id) {
    if (!valid_id(recording_id)) throw AppError::other("invalid recordingId");
    make_folder(folder);
    remove_recording(folder, recording_id);
}

namespace {

stdfs::path storage_dir() { return app_home::app_data() / "dictation-recordings"; }

std::uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

void add_commands(dispatch::CommandTable& table) {
    table.add_inline("dictation_recording_save", [](dispatch::Call& call) -> Json {
        SaveRequest request{call.arg<std::string>("recordingId"), call.arg<std::string>("pcmBase64"),
                            call.arg<std::uint32_t>("sampleRate"),  call.arg<std::uint64_t>("durationMs"),
                            call.arg<std::string>("reason"),        call.arg<std::optional<std::string>>("chatId")};
        return save(storage_dir(), request, now_ms()).json();
    });
    table.add_inline("dictation_recording_list", [](dispatch::Call&) -> Json {
        Json out = Json::array();
        for (const auto& record : list(storage_dir(), now_ms())) out.push_back(record.json());
        return out;
    });
    table.add_inline("dictation_recording_read", [](dispatch::Call& call) -> Json {
        return read(storage_dir(), call.arg<std::string>("recordingId"));
    });
    table.add_inline("dictation_recording_delete", [](dispatch::Call& call) -> Json {
        remove(storage_dir(), call.arg<std::string>("recordingId"));
        return nullptr;
    });
}

}  // namespace klavora::dictation_recordings
