#include "src/base/runtime/runtime.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace klavora::runtime {
namespace {

TEST(Runtime, ShutdownRunsEverythingAlreadyStarted) {
    std::atomic<int> done{0};
    std::set<std::string> names;
    std::mutex m;
    {
        Runtime rt(Runtime::Options{3, 2});
        for (int i = 0; i < 200; ++i) {
            rt.spawn([&] {
                rt.blocking([&] {
                    char name[16] = {};
                    pthread_getname_np(pthread_self(), name, sizeof name);
                    {
                        std::lock_guard lock(m);
                        names.insert(name);
                    }
                    ++done;
                });
            });
        }
        rt.shutdown();
        EXPECT_EQ(done.load(), 200);
        rt.shutdown();  // idempotent
    }
    for (const auto& n : names) EXPECT_EQ(n.rfind("kl-blocking-", 0), 0u) << n;
}

}  // namespace
}  // namespace klavora::runtime
