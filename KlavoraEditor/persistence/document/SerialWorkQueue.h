#pragma once
// A named thread that runs submitted work items one at a time, in submission order. Destroying
// the queue runs what is already queued and joins the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace klavora::editor {

class SerialWorkQueue {
public:
    explicit SerialWorkQueue(std::string label);
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    void async(std::function<void()> work);
    const std::string& label() const { return label_; }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> items_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace klavora::editor
