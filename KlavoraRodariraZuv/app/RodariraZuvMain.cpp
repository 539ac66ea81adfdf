#include "KlavoraRodariraZuv/app/RodariraZuvMain.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace rodarira {

ExitWatchdog::ExitWatchdog() {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "exit-watchdog");
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!deadline_) {
                cv_.wait(lock);
                continue;
            }
            if (cv_.wait_until(lock, *deadline_) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= *deadline_)
                ::_exit(0);
        }
    });
    thread_.detach();   // it ends with the process, by design
}

ExitWatchdog::~ExitWatchdog() = default;

void ExitWatchdog::exitAfterGracePeriod() {
    std::lock_guard lock(mutex_);
    auto at = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    if (!deadline_ || at < *deadline_) deadline_ = at;
    cv_.notify_all();
}

StandardInputReader::StandardInputReader(int fd, runtime::Loop& loop, NativeController& controller,
                                         ExitWatchdog& watchdog)
    : fd_(fd), loop_(loop), controller_(controller), watchdog_(watchdog) {
    thread_ = std::thread([this] { run(); });
}

StandardInputReader::~StandardInputReader() {
    if (thread_.joinable()) thread_.detach();   // blocked in read(); the process is ending
}

void StandardInputReader::run() {
    pthread_setname_np(pthread_self(), "stdin-reader");
    constexpr std::size_t kLimit = 3'000'000;
    std::string line;
    bool oversize = false;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                if (!oversize) {
                    loop_.post([this, bytes = std::move(line)] { controller_.receive(bytes); });
                }
                line = std::string();
                oversize = false;
                continue;
            }
            if (oversize) continue;
            line += c;
            if (line.size() >= kLimit) {
                oversize = true;
                line = std::string();
            }
        }
    }
    // A final line without its line feed is still a line.
    if (!line.empty() && !oversize) loop_.post([this, bytes = std::move(line)] { controller_.receive(bytes); });
    watchdog_.exitAfterGracePeriod();
    loop_.post([this] { runtime::spawn(loop_, controller_.shutdown()); });
}

void TerminationSignals::blockInThisThread() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

TerminationSignals::TerminationSignals(runtime::Loop& loop, NativeController& controller, ExitWatchdog& watchdog)
    : loop_(loop), controller_(controller), watchdog_(watchdog) {
    thread_ = std::thread([this] { run(); });
    thread_.detach();   // waits for signals until the process ends
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::run() {
    pthread_setname_np(pthread_self(), "term-signals");
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        watchdog_.exitAfterGracePeriod();
        loop_.post([this] { runtime::spawn(loop_, controller_.shutdown()); });
    }
}

}  // namespace rodarira
