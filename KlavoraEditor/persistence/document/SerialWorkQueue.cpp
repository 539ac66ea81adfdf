#include "KlavoraEditor/persistence/document/SerialWorkQueue.h"

#include <pthread.h>

namespace klavora::editor {

SerialWorkQueue::SerialWorkQueue(std::string label) : label_(std::move(label)), thread_([this] { run(); }) {}

SerialWorkQueue::~SerialWorkQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void SerialWorkQueue::async(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void SerialWorkQueue::run() {
    // Linux thread names hold 15 characters; the tail of the label is the telling part.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(pthread_self(), name.c_str());
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !items_.empty(); });
            if (items_.empty()) return;
            work = std::move(items_.front());
            items_.pop_front();
        }
        work();
    }
}

}  // namespace klavora::editor
