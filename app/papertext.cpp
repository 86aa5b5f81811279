// A job owns a snapshot of the papers (their bytes are shared and never
// change, so the worker thread may read them), its progress counters and
// its result; the main thread touches the job's result only after the
// thread has said it is finished and been joined. Hashes already known
// for the very same bytes are reused, so a job after a small change hashes
// only what is new.
//
// The search thread takes one request at a time; a newer request replaces
// the one waiting and interrupts the one running, whose result is then
// dropped. Its result waits for the main thread, which takes it in
// `search` once the main loop's poll has said it is in; in a window the
// thread also wakes the main loop with an event of no meaning of its own.
#include "app/papertext.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <SDL.h>

#include "app/app.h"
#include "fulltext/ftsquery.h"

namespace zemlo {

namespace {

constexpr std::chrono::seconds kRetryAfter{2};

}  // namespace

struct PaperText::Job {
    std::vector<fulltext::ShelfPaper> papers;
    fulltext::IndexProgress progress;
    std::vector<fulltext::NotIndexed> skipped;
    std::string err;
    bool ok = false;
    std::atomic<bool> finished{false};
    std::thread thread;
};

struct PaperText::Searcher {
    struct Request {
        std::string query;
        fulltext::PaperEntries entries;
    };
    struct Result {
        Request request;
        std::vector<fulltext::PaperMatch> matches;
        std::string err;
        bool ok = false;
    };

    explicit Searcher(std::string path) : path(std::move(path)), thread([this] { run(); }) {}
    ~Searcher() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stop = true;
            if (busy && open) index.interrupt();  // quitting does not wait for a search
        }
        changed.notify_all();
        thread.join();
    }

    void post(Request request) {
        std::lock_guard<std::mutex> hold(lock);
        waiting = std::move(request);
        if (busy && open) index.interrupt();
        changed.notify_all();
    }

    void run() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return stop || waiting; });
            if (stop) return;
            Result result;
            result.request = std::move(*waiting);
            waiting.reset();
            busy = true;
            hold.unlock();
            if (index.isOpen() || index.open(path, result.err)) {
                {
                    std::lock_guard<std::mutex> hold2(lock);
                    open = true;
                }
                result.ok = fulltext::searchShelf(index, result.request.query, result.request.entries, result.matches,
                                                  result.err);
            }
            hold.lock();
            busy = false;
            if (!waiting) {  // else a newer request interrupted this one
                done = std::move(result);
                arrived = true;
                if (SDL_WasInit(SDL_INIT_EVENTS)) {
                    SDL_Event event{};
                    event.type = SDL_USEREVENT;
                    SDL_PushEvent(&event);
                }
            }
            changed.notify_all();
        }
    }

    std::string path;
    std::mutex lock;
    std::condition_variable changed;
    std::optional<Request> waiting;
    std::optional<Result> done;
    bool busy = false;
    bool open = false;
    bool arrived = false;  // a result came that the main loop was not told of
    bool stop = false;
    fulltext::TextIndex index;  // the search thread's connection
    std::thread thread;         // last: starts once the rest is made
};

PaperText::PaperText(std::string exe, std::string indexPath) : exe_(std::move(exe)), indexPath_(std::move(indexPath)) {}

PaperText::~PaperText() {
    searcher_.reset();
    if (job_) {
        job_->progress.stop = true;
        job_->thread.join();
    }
}

void PaperText::shelfChanged(const Shelf& shelf) {
    bool same = shelf.docs.size() == wanted_.size();
    for (std::size_t i = 0; same && i < shelf.docs.size(); ++i)
        same = shelf.docs[i].name == wanted_[i].name && shelf.docs[i].data.shares(wanted_[i].data);
    if (same) return;
    wanted_ = fulltext::papersOf(shelf);
    if (job_) {
        // The new snapshot holds whatever the running job still had to do.
        job_->progress.stop = true;
        pending_ = true;
    } else {
        start();
    }
}

void PaperText::start() {
    pending_ = false;
    job_ = std::make_unique<Job>();
    job_->papers = wanted_;
    std::unordered_map<const void*, const fulltext::ShelfPaper*> hashed;
    for (const fulltext::ShelfPaper& k : known_) hashed[k.data.id()] = &k;
    for (fulltext::ShelfPaper& p : job_->papers) {
        auto it = hashed.find(p.data.id());
        if (it != hashed.end() && p.data.shares(it->second->data)) p.hash = it->second->hash;
    }
    Job* job = job_.get();
    job->progress.total = job->papers.size();  // until the job knows what is new
    job->thread = std::thread([job, exe = exe_, path = indexPath_] {
        fulltext::hashPapers(job->papers, &job->progress.stop);
        fulltext::TextIndex index;
        fulltext::ExtractLimits limits;
        job->ok = index.open(path, job->err) &&
                  fulltext::indexPapers(index, exe, job->papers, limits, 2, job->progress, job->skipped, job->err);
        job->finished = true;
    });
}

bool PaperText::poll(bool& finished, std::string& message) {
    finished = false;
    if (!job_) return false;
    if (!job_->finished) {
        const std::size_t done = job_->progress.done;
        if (done == shownDone_) return false;
        shownDone_ = done;
        return true;
    }
    job_->thread.join();
    std::unique_ptr<Job> job = std::move(job_);
    shownDone_ = 0;
    known_ = std::move(job->papers);
    // What the index holds now, whatever this job managed to write: the
    // papers another program stored count too. An index that cannot be
    // read leaves what was known of it.
    std::string err;
    fulltext::PaperIds ids;
    const bool read = (index_.isOpen() || index_.open(indexPath_, err)) && fulltext::paperIds(index_, known_, ids, err);
    if (read) {
        ids_ = std::move(ids);
        notIndexed_.clear();
        for (const fulltext::ShelfPaper& p : known_) {
            std::string reason;
            int64_t id = -1;
            if (!ids_.count(p.name) && index_.find(p.hash, id, err, &reason) && id >= 0) notIndexed_[p.name] = reason;
        }
    }
    if (!job->progress.stop) failure_ = job->ok ? std::string() : job->err;
    if (!read && failure_.empty()) failure_ = err;
    if (!failure_.empty()) failedAt_ = std::chrono::steady_clock::now();
    if (job->progress.stop) {
        // replaced by the job that starts below: it reports
    } else if (!failure_.empty()) {
        message = failure_;
    } else if (!job->skipped.empty()) {
        const fulltext::NotIndexed& first = job->skipped.front();
        message = first.name + ": not indexed: " + first.reason;
        if (job->skipped.size() > 1)
            message += " (and " + std::to_string(job->skipped.size() - 1) + " more not indexed)";
    } else if (job->progress.total > 0) {
        message = std::to_string(job->progress.total) + (job->progress.total == 1 ? " paper" : " papers") + " indexed";
    }
    finished = true;
    if (pending_) start();
    return true;
}

std::string PaperText::progress() const {
    if (!job_) return {};
    const std::size_t total = job_->progress.total, done = job_->progress.done;
    return "indexing papers " + std::to_string(std::min(done + 1, total)) + " of " + std::to_string(total);
}

std::vector<std::size_t> PaperText::search(const Shelf& shelf, std::string_view typed,
                                           const std::vector<std::size_t>& allowed, std::string& message) {
    matches_.clear();
    matchOf_.clear();
    passageMade_.clear();
    const std::string query(typed.substr(isPaperSearch(typed) ? 1 : 0));
    if (fulltext::ftsQuery(query).empty()) {
        requested_ = false;
        shown_ = false;
        all_.clear();
        return allowed;
    }
    fulltext::PaperEntries entries = fulltext::paperEntries(shelf, ids_);
    if (!searcher_) searcher_ = std::make_unique<Searcher>(indexPath_);
    std::optional<Searcher::Result> result;
    {
        std::lock_guard<std::mutex> hold(searcher_->lock);
        std::optional<Searcher::Result>& done = searcher_->done;
        if (done && done->request.query == query && done->request.entries == entries) {
            result = std::move(done);
            done.reset();
        }
    }
    if (result) {
        requested_ = false;
        if (!result->ok) {
            shown_ = false;
            all_.clear();
            message = result->err;
            return {};
        }
        shown_ = true;
        query_ = query;
        shownEntries_ = entries;
        all_ = std::move(result->matches);
    }
    if (shown_ && query_ == query && shownEntries_ == entries) {
        requested_ = false;  // what a search still running brings is not wanted now
    } else if (!(requested_ && requestedQuery_ == query && requestedEntries_ == entries)) {
        requested_ = true;
        requestedQuery_ = query;
        requestedEntries_ = entries;
        searcher_->post({query, std::move(entries)});
        // The index may take the papers now (room was made): a new search
        // a while after the failure tries again.
        if (!failure_.empty() && !job_ && std::chrono::steady_clock::now() - failedAt_ >= kRetryAfter) start();
    }
    // Meanwhile the last result stays, while its entries are the shelf's.
    if (!shown_ || (requested_ && !(shownEntries_ == requestedEntries_))) return {};

    std::vector<char> pass(shelf.entries.size(), 0);
    for (std::size_t pos : allowed)
        if (pos < pass.size()) pass[pos] = 1;
    std::vector<std::size_t> rows;
    for (const fulltext::PaperMatch& m : all_) {
        if (m.entry >= pass.size() || !pass[m.entry]) continue;
        matchOf_[m.entry] = matches_.size();
        rows.push_back(m.entry);
        matches_.push_back(m);
    }
    passageMade_.assign(matches_.size(), false);
    // An index that could not take the papers is said whether or not some
    // matched: the papers it lacks were not searched.
    if (!requested_) {
        if (job_ && rows.empty())
            message = "no papers match yet -- " + progress();
        else if (!job_ && !failure_.empty())
            message = failure_;
        else if (rows.empty())
            message = "no papers match";
    }
    return rows;
}

bool PaperText::searching() const { return requested_; }

bool PaperText::searchArrived() {
    if (!searcher_) return false;
    std::lock_guard<std::mutex> hold(searcher_->lock);
    return std::exchange(searcher_->arrived, false);
}

void PaperText::finishSearch() {
    if (!searcher_) return;
    std::unique_lock<std::mutex> hold(searcher_->lock);
    searcher_->changed.wait(hold, [&] { return !searcher_->busy && !searcher_->waiting; });
}

const std::string* PaperText::notIndexed(const std::string& name) const {
    auto it = notIndexed_.find(name);
    return it == notIndexed_.end() ? nullptr : &it->second;
}

const fulltext::PaperMatch* PaperText::match(std::size_t pos) {
    auto it = matchOf_.find(pos);
    if (it == matchOf_.end()) return nullptr;
    if (!passageMade_[it->second]) {
        fulltext::addPassages(index_, query_, matches_, it->second, it->second + 1, "\x02", "\x03");
        passageMade_[it->second] = true;
    }
    return &matches_[it->second];
}

bool pollPaperText(App& app) {
    if (!app.paperText) return false;
    const bool arrived = app.paperText->searchArrived();
    bool finished = false;
    std::string message;
    const bool moved = app.paperText->poll(finished, message);
    if (finished && !message.empty()) app.report(message);
    if ((finished || arrived) && PaperText::isPaperSearch(app.search)) app.refilter();
    return moved || arrived;
}

void finishPaperText(App& app) {
    if (!app.paperText) return;
    app.paperText->shelfChanged(app.shelf);
    while (app.paperText->indexing()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pollPaperText(app);
    }
    while (PaperText::isPaperSearch(app.search) && app.paperText->searching()) {
        app.paperText->finishSearch();
        pollPaperText(app);
    }
}

}  // namespace zemlo
