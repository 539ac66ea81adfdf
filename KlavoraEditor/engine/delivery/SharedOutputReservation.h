#pragma once
// Output reservations shared by every process of the user ("output-reservations-v1"): before a job
// writes an output it claims the output's canonical path with a lease file that it keeps locked
// (flock) for as long as the job runs; a job whose output overlaps a live claim is refused. A holder
// that dies drops its lock, and the next acquisition removes its stale lease. "registry.lock" in the
// same folder serialises acquisitions. The main application follows the same protocol.

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace klavora::editor {

class SharedOutputReservation {
public:
    class Failure : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    struct Claim {
        int64_t version = 1;
        std::string path;  // canonical, lower-case
        std::optional<std::string> prefix;

        // The output's path with the existing part resolved and everything lower-cased.
        static Claim canonical(const std::filesystem::path& output, const std::optional<std::string>& prefix);
        // Throws "Invalid output reservation record." for a claim that breaks the rules.
        void validate() const;
        bool covers(const std::string& otherPath) const;
        bool overlaps(const Claim& other) const;
        std::string encoded() const;
        static Claim decode(const nlohmann::json& value);
    };

    // The shared folder: beside the editor's runtime folder (KLAVORA_EDITOR_RUNTIME_DIR), else in
    // KLAVORA_APP_DATA, else in the application's support folder.
    static std::filesystem::path folder(const std::map<std::string, std::string>& environment,
                                        const std::filesystem::path& applicationSupport, bool isolatedHome,
                                        const std::string& applicationIdentifier);

    // Blocks for at most about a second while another acquisition holds the registry.
    static std::unique_ptr<SharedOutputReservation> acquire(const std::filesystem::path& output,
                                                            const std::optional<std::string>& prefix,
                                                            const std::filesystem::path& folder);
    // Throws when the reservation was released or the output now resolves elsewhere.
    void verify(const std::filesystem::path& output) const;
    void release();
    ~SharedOutputReservation();

    const Claim& claim() const { return claim_; }
    const std::string& leaseName() const { return name_; }

    // The folder the program's exports reserve in; none (the default) takes no reservations.
    static std::optional<std::filesystem::path>& processFolder();

private:
    SharedOutputReservation(std::shared_ptr<int> root, std::string name, Claim claim, int file)
        : root_(std::move(root)), name_(std::move(name)), claim_(std::move(claim)), file_(file) {}

    std::shared_ptr<int> root_;  // the folder's descriptor, closed with the last holder
    std::string name_;
    Claim claim_;
    mutable std::mutex lock_;
    std::optional<int> file_;
};

}  // namespace klavora::editor
