#pragma once
// What the command host is given by the program's composition root: the loop it runs on, the
// desktop it works on, where its lines go, who may call it and the settings of this build.

#include "KlavoraRodariraZuv/native/NativePresentation.h"
#include "KlavoraRodariraZuv/runtime/Loop.h"
#include "platform/desktop/Desktop.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace rodarira {

// Standard output: one whole line per call, flushed at once; never interleaved.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void writeLine(const std::string& line) = 0;
};

// Writes to a file descriptor with one write per line under a lock (standard output in the program).
class FdOutputSink final : public OutputSink {
public:
    explicit FdOutputSink(int fd) : fd_(fd) {}
    void writeLine(const std::string& line) override;

private:
    int fd_;
    std::mutex mutex_;
};

// Who started the helper; throws ControlError with the refusal for every request it must refuse.
class CallerTrust {
public:
    virtual ~CallerTrust() = default;
    virtual void validate() = 0;
};

// Which applications this build knows: its own programs, the development build of the main
// application and the applications it must never operate.
struct ApplicationPolicy {
    std::string developmentIdentifier = "ai.klavora.dev";
    std::string developmentName = "Klavora (Development)";
    std::string helperExecutable;                         // refused: the helper itself
    std::vector<std::string> refusedIdentifiers;          // desktop-file ids
    std::vector<std::string> refusedCategories;           // desktop-file categories
    std::vector<std::string> refusedSigningIdentifiers;   // program file names
    static ApplicationPolicy linuxDefaults(std::string helperExecutable);
};

struct HostEnvironment {
    runtime::Loop* loop = nullptr;
    platform::desktop::Desktop desktop;
    OutputSink* output = nullptr;
    CallerTrust* callerTrust = nullptr;
    std::string lockFolder;                               // the helper's locks folder
    std::string pasteLockPath;                            // the kit's paste transaction lock; empty: its default
    std::string coordinationFolder;                       // the user's mutation journal; empty: the kit's default
    ApplicationPolicy policy;
    PresentationPanelFactory panelFactory;                // none: the panel stays headless
    std::vector<std::string> hostedDialogServices;        // programs trusted to host file dialogs
    std::function<void()> terminate;                      // ends the application loop
    std::int64_t eventMarker = 0;                         // 0: drawn at random
};

}  // namespace rodarira
