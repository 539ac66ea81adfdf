#include "KlavoraRodariraZuv/trust/NativeCallerTrust.h"

#include "KlavoraRodariraZuv/native/ControlError.h"

#include <sys/stat.h>
#include <unistd.h>

namespace rodarira {

NativeCallerTrust::NativeCallerTrust(Settings settings, platform::desktop::ProcessTable& processes,
                                     std::function<platform::desktop::Pid()> currentParent)
    : settings_(std::move(settings)), processes_(processes), currentParent_(std::move(currentParent)) {}

void NativeCallerTrust::decide() {
    decided_ = true;
    parentPID_ = currentParent_();
    hostPID_ = processes_.parent_pid(parentPID_);
    trusted_ = false;
    if (hostPID_) {
        try {
            struct stat self{};
            if (::stat(settings_.helperExecutable.c_str(), &self) == 0 && (self.st_uid == 0 || self.st_uid == ::getuid())) {
                auto policy = platform::codeidentity::loadPolicy(settings_.prefix, self.st_uid, settings_.trustBuildTree);
                auto helper = platform::codeidentity::verifyFile(policy, settings_.helperExecutable);
                auto parent = platform::codeidentity::verifyProcess(policy, parentPID_);
                auto host = platform::codeidentity::verifyProcess(policy, *hostPID_);
                bool roles = policy.trustBuildTree ||
                             (helper.role == "helper" && parent.role == settings_.sidecarRole &&
                              host.role == settings_.hostRole);
                trusted_ = helper.trusted && parent.trusted && host.trusted && roles;
            }
        } catch (const std::exception&) {
            trusted_ = false;
        }
    }
    parentGeneration_ = processes_.start_identity(parentPID_);
    if (hostPID_) hostGeneration_ = processes_.start_identity(*hostPID_);
}

bool NativeCallerTrust::trusted() {
    if (!decided_) decide();
    return trusted_;
}

void NativeCallerTrust::validate() {
    if (!trusted()) throw ControlError("Computer Use must be started by the signed Klavora app.");
    const char* gone = "The Klavora controller has disconnected.";
    if (currentParent_() != parentPID_) throw ControlError(gone);
    if (!parentGeneration_ || !hostPID_ || !hostGeneration_) throw ControlError(gone);
    auto parentNow = processes_.start_identity(parentPID_);
    auto hostNow = processes_.start_identity(*hostPID_);
    if (!parentNow || *parentNow != *parentGeneration_ || !hostNow || *hostNow != *hostGeneration_)
        throw ControlError(gone);
}

}  // namespace rodarira
