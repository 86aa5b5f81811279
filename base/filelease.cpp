// The lease is watched by a thread of its own. The kernel tells a lease's
// owner that another program wants the file with a signal; here the signal
// goes to the watching thread alone (F_SETOWN_EX names that thread), which
// keeps it blocked and waits for it with sigwaitinfo, so no handler is
// installed and no other thread ever sees it. The thread is stopped with the
// same signal, sent to it directly.
//
// The copy is made in fresh memory and moved over the mapping with mremap,
// which replaces it in one step: a reader on another thread always finds the
// same bytes at the same address. Only then is the lease given up and the
// other program's open or truncate goes on.
#include "base/filelease.h"

#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace zemlo {
namespace {

int leaseSignal() { return SIGRTMIN + 4; }

sigset_t leaseSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, leaseSignal());
    return set;
}

}  // namespace

FileLease::FileLease(int fd) : fd_(fcntl(fd, F_DUPFD_CLOEXEC, 0)) {
    if (!fd_) {
        state_ = State::none;
        return;
    }
    watcher_ = std::thread([this] { watch(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::starting; });
}

FileLease::~FileLease() {
    if (!watcher_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (state_ == State::held) pthread_kill(watcher_.native_handle(), leaseSignal());
    }
    watcher_.join();
}

bool FileLease::held() const {
    std::lock_guard lock(mutex_);
    return state_ == State::held;
}

bool FileLease::broken() const {
    std::lock_guard lock(mutex_);
    return state_ == State::broken;
}

bool FileLease::guard(const char* at, std::size_t size) {
    std::lock_guard lock(mutex_);
    if (state_ != State::held) return false;
    at_ = const_cast<char*>(at);
    size_ = size;
    return true;
}

void FileLease::watch() {
    const sigset_t set = leaseSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const f_owner_ex owner{F_OWNER_TID, gettid()};
    const bool ok = fcntl(fd_.get(), F_SETOWN_EX, &owner) == 0 && fcntl(fd_.get(), F_SETSIG, leaseSignal()) == 0 &&
                    fcntl(fd_.get(), F_SETLEASE, F_RDLCK) == 0;
    {
        std::lock_guard lock(mutex_);
        state_ = ok ? State::held : State::none;
    }
    changed_.notify_all();
    if (!ok) return;

    for (;;) {
        siginfo_t info;
        if (sigwaitinfo(&set, &info) < 0) continue;  // EINTR
        std::lock_guard lock(mutex_);
        if (stopping_) break;
        // A break in progress shows as the lease it is being broken to.
        if (fcntl(fd_.get(), F_GETLEASE) == F_RDLCK) continue;
        copyMapping();
        state_ = State::broken;
        break;
    }
    fcntl(fd_.get(), F_SETLEASE, F_UNLCK);
}

void FileLease::copyMapping() {
    if (!at_) return;
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const std::size_t length = (size_ + page - 1) / page * page;
    void* copy = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return;
    std::memcpy(copy, at_, size_);
    mprotect(copy, length, PROT_READ);
    if (mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, at_) == MAP_FAILED) munmap(copy, length);
}

}  // namespace zemlo
