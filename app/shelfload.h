// A shelf file read into a fresh Shelf on a thread of its own, so that the
// window can start, and keep drawing, while a large shelf loads. The shelf
// and its outcome belong to the loading thread until `wait` has said it is
// done; only how far it is may be asked meanwhile.
#pragma once

#include <atomic>
#include <cstddef>
#include <future>
#include <string>

#include "app/shelfwatch.h"
#include "library/shelf.h"

namespace zemlo {

class ShelfLoad {
public:
    // Starts reading the file (kept, see Shelf::PaperBytes), remembering
    // the version read.
    explicit ShelfLoad(std::string path);
    // Waits for the thread when it is still reading.
    ~ShelfLoad();
    ShelfLoad(const ShelfLoad&) = delete;
    ShelfLoad& operator=(const ShelfLoad&) = delete;

    const std::string& path() const { return path_; }
    // Waits at most `ms` milliseconds; true once the load has ended.
    bool wait(int ms);
    // How far reading the shelf text is: `done` of `total` bytes.
    std::size_t done() const { return done_.load(std::memory_order_relaxed); }
    std::size_t total() const { return total_.load(std::memory_order_relaxed); }

    // Once `wait` has said the load ended: whether it succeeded, the shelf
    // read and the error.
    bool ok = false;
    Shelf shelf;
    ShelfVersion version;  // the version of the file read
    std::string error;

private:
    std::string path_;
    std::atomic<std::size_t> done_{0};
    std::atomic<std::size_t> total_{0};
    std::future<void> running_;
};

}  // namespace zemlo
