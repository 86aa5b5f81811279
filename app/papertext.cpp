// A job owns a snapshot of the papers (their bytes are shared and never
// change, so the worker thread may read them), its progress counters and
// its result; the main thread touches the job's result only after the
// thread has said it is finished and been joined. Hashes already known
// for the very same bytes are reused, so a job after a small change hashes
// only what is new.
#include "app/papertext.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "app/app.h"
#include "fulltext/ftsquery.h"

namespace zemlo {

struct PaperText::Job {
    std::vector<fulltext::ShelfPaper> papers;
    fulltext::IndexProgress progress;
    std::vector<fulltext::NotIndexed> skipped;
    std::string err;
    bool ok = false;
    std::atomic<bool> finished{false};
    std::thread thread;
};

PaperText::PaperText(std::string exe, std::string indexPath) : exe_(std::move(exe)), indexPath_(std::move(indexPath)) {}

PaperText::~PaperText() {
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
    std::string err;
    if (index_.isOpen() || index_.open(indexPath_, err)) {
        ids_ = fulltext::paperIds(index_, known_);
        notIndexed_.clear();
        for (const fulltext::ShelfPaper& p : known_) {
            std::string reason;
            if (!ids_.count(p.name) && index_.find(p.hash, &reason) >= 0) notIndexed_[p.name] = reason;
        }
    }
    if (job->progress.stop) {
        // replaced by the job that starts below: it reports
    } else if (!job->ok) {
        message = job->err;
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
    query_ = std::string(typed.substr(isPaperSearch(typed) ? 1 : 0));
    if (fulltext::ftsQuery(query_).empty()) return allowed;
    std::string err;
    if (!index_.isOpen() && !index_.open(indexPath_, err)) {
        message = err;
        return {};
    }
    std::vector<fulltext::PaperMatch> found;
    if (!fulltext::searchShelf(index_, query_, fulltext::paperEntries(shelf, ids_), found, err)) {
        message = err;
        return {};
    }
    std::vector<char> pass(shelf.entries.size(), 0);
    for (std::size_t pos : allowed)
        if (pos < pass.size()) pass[pos] = 1;
    std::vector<std::size_t> rows;
    for (fulltext::PaperMatch& m : found) {
        if (!pass[m.entry]) continue;
        matchOf_[m.entry] = matches_.size();
        rows.push_back(m.entry);
        matches_.push_back(std::move(m));
    }
    passageMade_.assign(matches_.size(), false);
    if (rows.empty())
        message = job_ ? "no papers match yet -- " + progress() : std::string("no papers match");
    return rows;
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
    bool finished = false;
    std::string message;
    if (!app.paperText->poll(finished, message)) return false;
    if (finished) {
        if (!message.empty()) app.report(message);
        if (PaperText::isPaperSearch(app.search)) app.refilter();
    }
    return true;
}

void finishPaperText(App& app) {
    if (!app.paperText) return;
    app.paperText->shelfChanged(app.shelf);
    while (app.paperText->indexing()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pollPaperText(app);
    }
}

}  // namespace zemlo
