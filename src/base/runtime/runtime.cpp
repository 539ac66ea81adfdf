#include "src/base/runtime/runtime.h"

#include "src/base/logging/logging.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>
#include <chrono>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>
#include <vector>

namespace klavora::runtime {
namespace {

constexpr std::string_view kLogTarget = "klavora::dispatch";

namespace asio = boost::asio;
using Guard = asio::executor_work_guard<asio::io_context::executor_type>;

// One io_context served by named threads; a work guard keeps them alive until drained.
struct Pool {
    asio::io_context io;
    std::optional<Guard> guard;
    std::vector<std::thread> threads;

    void start(std::size_t count, const char* prefix) {
        guard.emplace(asio::make_work_guard(io));
        for (std::size_t i = 0; i < count; ++i) {
            threads.emplace_back([this, name = fmt::format("{}{}", prefix, i)] {
                pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
                run();
            });
        }
    }

    // Serves handlers until drained. After each handler the thread polls briefly before it
    // sleeps, so a call arriving right behind another does not pay for a wake-up.
    void serve() {
        using Clock = std::chrono::steady_clock;
        constexpr auto kSpin = std::chrono::microseconds(50);
        for (;;) {
            if (io.poll_one() != 0) continue;
            auto until = Clock::now() + kSpin;
            bool ran = false;
            while (!ran && Clock::now() < until) ran = io.poll_one() != 0;
            if (!ran && io.run_one() == 0) return;
        }
    }

    void run() {
        for (;;) {
            try {
                serve();
                return;
            } catch (const std::exception& e) {
                // Handlers answer their own failures; this only catches a fault in one.
                logging::error(kLogTarget, "runtime job threw", {{"error", e.what()}});
            } catch (...) {
                logging::error(kLogTarget, "runtime job threw a non-standard exception");
            }
        }
    }

    void drain() {
        guard.reset();
        for (auto& t : threads) {
            if (t.joinable()) t.join();
        }
        threads.clear();
    }
};

}  // namespace

struct Runtime::Impl {
    Pool workers;
    Pool blocking;
    std::mutex shutdown_mutex;
    bool stopped = false;
};

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->workers.start(options.workers == 0 ? 1 : options.workers, "kl-rt-");
    impl_->blocking.start(options.blocking == 0 ? 1 : options.blocking, "kl-blocking-");
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->workers.io, std::move(task)); }

void Runtime::blocking(std::function<void()> job) { asio::post(impl_->blocking.io, std::move(job)); }

void Runtime::shutdown() {
    std::lock_guard lock(impl_->shutdown_mutex);
    if (impl_->stopped) return;
    impl_->stopped = true;
    // Tasks hand work to the blocking pool, never the other way round: drain tasks first.
    impl_->workers.drain();
    impl_->blocking.drain();
}

}  // namespace klavora::runtime
