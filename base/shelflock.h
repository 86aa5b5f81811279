// The exclusive lock a program holds for the whole read-change-write of a
// shelf file, so that writers queue instead of overwriting each other's
// changes. Saves replace the file by rename, so the lock cannot simply be
// held on whatever the path names: see shelflock.cpp. A program holds one
// shelf lock of a folder at a time.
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
    // Holds the shelf until release() also across the rename of a save:
    // the file a save puts in place is not the one locked, so without this
    // another program could take that file while this one still finishes
    // (rewrites its kept exports, say). Call it right before saving; it may
    // wait, like acquire(), for another program finishing its own save, and
    // calls `waiting` only if acquire() did not.
    bool holdThroughSave(std::string& err, const std::function<void()>& waiting = {});
    void release();

private:
    // How the shelf's folder is held besides (see shelflock.cpp).
    enum class FolderHold { none, instead, also };
    std::string path_;
    UniqueFd fd_;  // the shelf file, or its folder while it does not exist
    UniqueFd folderFd_;
    FolderHold folder_ = FolderHold::none;
    bool told_ = false;  // `waiting` was called for this hold
};

// "waiting for <path>: another program is writing it"
std::string waitingForMessage(const std::string& path);

}  // namespace zemlo
