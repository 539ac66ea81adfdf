// Forwarding the sidecar's stdout (split, check, recognise, wrap, emit) beside a plain loop that
// reads the same bytes from a pipe and writes them on.

#include "src/agents/sidecar/line_protocol.h"
#include "src/agents/sidecar/stdout_router.h"

#include <benchmark/benchmark.h>

#include <array>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace klavora::sidecar;

constexpr std::size_t kLineBytes = 1024;
constexpr std::size_t kLines = 4096;

// 1 KiB lines: of every 16, 13 streamed output, one pong, one turn end and one durable line.
std::string make_input() {
    std::string input;
    for (std::size_t i = 0; i < kLines; ++i) {
        std::string line;
        switch (i % 16) {
        case 0: line = R"({"kind":"pong","id":"stdout-watchdog-1","pad":")"; break;
        case 1: line = R"({"kind":"turn_end","turnId":"t)" + std::to_string(i) + R"(","pad":")"; break;
        case 2: line = R"({"kind":"provider_session_resolved","chatSessionId":"c1","pad":")"; break;
        default: line = R"({"kind":"stream","turnId":"t1","text":"caf\u00e9 \"quoted\" )"; break;
        }
        while (line.size() < kLineBytes - 3) line += static_cast<char>('a' + line.size() % 26);
        line += "\"}\n";
        input += line;
    }
    return input;
}

const std::string& input() {
    static const std::string bytes = make_input();
    return bytes;
}

// Feeds the input through a pipe from a writer thread and hands each chunk read to `consume`.
template <class Consume>
void pump(Consume consume) {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) std::abort();
    std::thread writer([fd = fds[1]] {
        const auto& bytes = input();
        std::size_t done = 0;
        while (done < bytes.size()) {
            auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
    std::array<char, kReadBufferBytes> buffer{};
    for (;;) {
        auto n = ::read(fds[0], buffer.data(), buffer.size());
        if (n <= 0) break;
        consume(buffer.data(), static_cast<std::size_t>(n));
    }
    writer.join();
    ::close(fds[0]);
}

struct NullOut {
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ~NullOut() { ::close(fd); }
    void write(const char* data, std::size_t size) const {
        if (::write(fd, data, size) < 0) std::abort();
    }
};

// Collects emitted payloads and writes them on in reads-sized blocks, as the plain loop does.
struct BufferedOut {
    NullOut out;
    std::string pending;
    void emit(const std::string& payload) {
        pending += payload;
        if (pending.size() >= kReadBufferBytes) flush();
    }
    void flush() {
        out.write(pending.data(), pending.size());
        pending.clear();
    }
};

void BM_forward_stdout_lines(benchmark::State& state) {
    BufferedOut out;
    auto services = std::make_shared<SidecarServices>();
    std::size_t durable = 0;
    std::size_t emitted = 0;
    StdoutRouter router(services,
                        StdoutRouter::Outputs{
                            [&](std::string_view, const std::string& payload) {
                                out.emit(payload);
                                ++emitted;
                            },
                            [&](DurableLine) { ++durable; },
                            [](BrowserRequest) {},
                            [] {},
                        });
    for (auto _ : state) {
        LineSplitter splitter;
        std::string line;
        pump([&](const char* data, std::size_t size) {
            splitter.feed(data, size);
            while (splitter.next(line)) router.route(line);
        });
        out.flush();
    }
    benchmark::DoNotOptimize(durable + emitted);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_forward_stdout_lines)->UseRealTime();

void BM_forward_stdout_lines_baseline(benchmark::State& state) {
    NullOut out;
    for (auto _ : state) pump([&](const char* data, std::size_t size) { out.write(data, size); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input().size()));
}
BENCHMARK(BM_forward_stdout_lines_baseline)->UseRealTime();

}  // namespace
