// The thread only fills the ShelfLoad's own members and two counters; the
// future's wait is what hands the shelf over to the thread that asked.
#include "app/shelfload.h"

#include <chrono>
#include <utility>

namespace zemlo {

ShelfLoad::ShelfLoad(std::string path) : path_(std::move(path)) {
    running_ = std::async(std::launch::async, [this] {
        ok = loadWithVersion(path_, shelf, version, error, [this](std::size_t done, std::size_t total) {
            total_.store(total, std::memory_order_relaxed);
            done_.store(done, std::memory_order_relaxed);
            return true;
        });
    });
}

ShelfLoad::~ShelfLoad() {
    if (running_.valid()) running_.wait();
}

bool ShelfLoad::wait(int ms) {
    return running_.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

}  // namespace zemlo
