#include "src/workspaces/setup_runner/process.h"

#include "src/workspaces/config/text.h"
#include "src/base/text/utf8.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace klavora::setup_runner::process {

bool OutputChannel::send(std::string piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return receiver_gone_ || pieces_.size() < kChannelPieces; });
    if (receiver_gone_) return false;
    pieces_.push_back(std::move(piece));
    cv_.notify_all();
    return true;
}

void OutputChannel::sender_done() {
    std::lock_guard<std::mutex> lock(mutex_);
    --senders_;
    cv_.notify_all();
}

void OutputChannel::close_receiver() {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_gone_ = true;
    cv_.notify_all();
}

void OutputChannel::notify() {
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
}

namespace {

void read_stream(OutputChannel& channel, int fd, int stop_fd) {
    pthread_setname_np(pthread_self(), "setup-output");
    char buffer[kReadBytes];
    while (true) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        if (!channel.send(utf8::lossy(std::string_view(buffer, static_cast<std::size_t>(n))))) break;
    }
    ::close(fd);
    channel.sender_done();
}

}  // namespace

Readers::Readers(OutputChannel& channel, std::vector<int> fds) : channel_(channel) {
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) {
        for (int fd : fds) ::close(fd);
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    for (int fd : fds) threads_.emplace_back([this, fd] { read_stream(channel_, fd, stop_fd_); });
}

void Readers::stop() {
    if (stop_fd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto w = ::write(stop_fd_, &one, sizeof one);
    }
    channel_.close_receiver();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
    threads_.clear();
    if (stop_fd_ >= 0) ::close(stop_fd_);
    stop_fd_ = -1;
}

Readers::~Readers() { stop(); }

}  // namespace klavora::setup_runner::process
