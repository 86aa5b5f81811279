// The window's search inside the papers. The stored papers are indexed on
// a thread of their own (hashing, extractor processes, writing the index),
// started whenever the shelf's papers change; the window never waits for
// it and polls it from the main loop. A search text that begins with "/"
// searches the papers' text: the list shows the entries whose papers
// match, best first, each with its best passage and page. The search runs
// on a thread of its own too, with its own connection to the index: the
// newest typed text is the one searched next, and the list keeps the last
// result until the new one is handed back to the main loop. When the index
// cannot take the papers (a full disk), the status and every paper search
// say why, and a new search a little later tries again; nothing else of
// the window's changes.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "fulltext/index.h"
#include "fulltext/shelftext.h"
#include "library/shelf.h"

namespace zemlo {

class App;

class PaperText {
public:
    // `exe` runs the extractor (this program); `indexPath` is the index file.
    PaperText(std::string exe, std::string indexPath);
    ~PaperText();
    PaperText(const PaperText&) = delete;
    PaperText& operator=(const PaperText&) = delete;

    static bool isPaperSearch(std::string_view text) { return !text.empty() && text[0] == '/'; }

    // Starts indexing when the shelf's papers are not those last indexed.
    void shelfChanged(const Shelf& shelf);
    // From the main loop: true when indexing moved on or ended, so the
    // screen (and a paper search, when `finished` is set) is out of date;
    // `finished` is also set when a search's result came in.
    // `message` gets a line for the status when indexing ended.
    bool poll(bool& finished, std::string& message);
    bool indexing() const { return job_ != nullptr; }
    // "indexing papers 3 of 10" while indexing, else empty.
    std::string progress() const;

    // The entries among `allowed` (shelf positions) whose papers hold the
    // typed text (after its "/"), best first; `message` says why there are
    // none, or why the index lacks papers when it could not take them. When that search has not finished yet it is started, and the
    // last result is returned meanwhile (while it still names the same
    // entries; nothing otherwise): `searching` is then true, and `poll`
    // says when the result is in.
    std::vector<std::size_t> search(const Shelf& shelf, std::string_view typed,
                                    const std::vector<std::size_t>& allowed, std::string& message);
    bool searching() const;
    // True once when a search's result has come in since last asked.
    bool searchArrived();
    // Waits until the search started last has finished (the screenshot
    // run, and measurements).
    void finishSearch();
    // The current search's match for a shelf position, its passage made on
    // first use (matched words between "\x02" and "\x03"); null for none.
    const fulltext::PaperMatch* match(std::size_t pos);
    // Why a paper of the shelf has no text in the index ("encrypted", ...);
    // null when it has text or has not been tried yet.
    const std::string* notIndexed(const std::string& name) const;

private:
    struct Job;
    struct Searcher;
    void start();
    std::string exe_;
    std::string indexPath_;
    // The papers of the shelf as last seen, and whether they still await
    // indexing because a job was running when they changed.
    std::vector<fulltext::ShelfPaper> wanted_;
    bool pending_ = false;
    std::unique_ptr<Job> job_;
    std::size_t shownDone_ = 0;
    // What the last finished job knows: the papers with their hashes and
    // their ids in the index.
    std::vector<fulltext::ShelfPaper> known_;
    fulltext::PaperIds ids_;
    std::unordered_map<std::string, std::string> notIndexed_;  // paper name -> reason
    // Why the last finished job could not index the papers ("the papers'
    // index cannot be written: no space left"); empty when it could.
    std::string failure_;
    std::chrono::steady_clock::time_point failedAt_;
    fulltext::TextIndex index_;  // the main thread's connection, for passages
    std::unique_ptr<Searcher> searcher_;
    // The search whose result is shown: its typed text and the entries it
    // was made for.
    std::string query_;
    fulltext::PaperEntries shownEntries_;
    bool shown_ = false;
    std::vector<fulltext::PaperMatch> all_;  // its matches, whatever the filters
    // The search asked of the search thread and not shown yet.
    bool requested_ = false;
    std::string requestedQuery_;
    fulltext::PaperEntries requestedEntries_;
    // The matches among the entries the filters pass.
    std::vector<fulltext::PaperMatch> matches_;
    std::unordered_map<std::size_t, std::size_t> matchOf_;  // position -> index in matches_
    std::vector<bool> passageMade_;
};

// The main loop's hook: polls the window's indexing, reports its end on the
// status line and searches again; true when the frame is out of date.
bool pollPaperText(App& app);

// Indexes the shelf's papers and waits until that is done (the screenshot
// run, which draws one finished frame).
void finishPaperText(App& app);

}  // namespace zemlo
