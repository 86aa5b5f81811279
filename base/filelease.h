// A read lease on an open file, for a program that keeps a read-only mapping
// of the file open for long while other programs may rewrite the file in
// place. A mapping sees such changes, and a file cut short under it cannot
// be read at all; under the lease, another program that opens the file to
// write it or cuts it waits until this one lets go, and before it does, the
// mapping is replaced, at the same address, by a private copy of its bytes.
// So the mapping's bytes never change, and cost no memory of their own until
// somebody wants to change the file.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "base/fd.h"

namespace zemlo {

class FileLease {
public:
    // Takes a read lease on the file open (read-only) as `fd`, which is not
    // taken over. held() is false where none is to be had: the file is open
    // for writing somewhere, belongs to another user, or lives on a file
    // system without leases.
    explicit FileLease(int fd);
    ~FileLease();
    FileLease(const FileLease&) = delete;
    FileLease& operator=(const FileLease&) = delete;

    bool held() const;
    // Guards the mapping of the file at [at, at + size). False when the lease
    // was never held or is already broken: the file may then be changing.
    bool guard(const char* at, std::size_t size);
    // Whether another program asked for the file and the guarded mapping was
    // replaced by a copy.
    bool broken() const;

private:
    enum class State { starting, held, none, broken };
    void watch();
    // Puts a private copy of the guarded bytes in place of the mapping.
    void copyMapping();

    UniqueFd fd_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::starting;
    bool stopping_ = false;
    char* at_ = nullptr;
    std::size_t size_ = 0;
    std::thread watcher_;
};

}  // namespace zemlo
