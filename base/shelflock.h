// The exclusive lock a program holds for the whole read-change-write of a
// shelf file, so that writers queue instead of overwriting each other's
// changes. Saves replace the file by rename, so the lock cannot simply be
// held on whatever the path names: see shelflock.cpp.
#pragma once

#include <functional>
#include <string>

#include "base/fd.h"

namespace zemlo {

class ShelfLock {
public:
    ShelfLock() = default;
    ~ShelfLock() = default;
    ShelfLock(ShelfLock&&) = default;
    ShelfLock& operator=(ShelfLock&&) = default;

    // Waits until this program alone may change the shelf at `path` (which
    // need not exist yet). `waiting` is called once when another program
    // has held it for more than a second. False, with a message, when the
    // lock cannot be taken at all (the folder cannot be opened, say).
    bool acquire(const std::string& path, std::string& err, const std::function<void()>& waiting = {});
    bool held() const { return static_cast<bool>(fd_); }
    void release();

private:
    UniqueFd fd_;
};

// "waiting for <path>: another program is writing it"
std::string waitingForMessage(const std::string& path);

}  // namespace zemlo
