// Selection and reporting of the application state. `refilter` is the one
// place that rebuilds the list on screen and the sidebar rows from the shelf;
// it runs on every typed search character, so it moves the selection result
// into `visible` and takes the tag counts and the other sidebar figures from
// the selection, which keeps them while the shelf does not change.
// Select is told that the shelf changes only through its own operations
// and recorded steps, so it looks only at the entries those changed.
// The cursor is tied to an entry, not a row: refilter finds the entry that
// was current before and puts the cursor back on it wherever it now stands.
#include "app/app.h"

#include <algorithm>
#include <utility>

#include "app/papertext.h"
#include "app/scroll.h"

namespace zemlo {

App::~App() {
    // The atlas belongs to the renderer, which frees its textures with it.
    textEngine.reset();
    renderer.reset();
    window.reset();
}

void App::shutdown() {
    config.zoom = zoom;
    config.save(prefFile(kConfigFileName));
    // The atlas texture belongs to the renderer and must go first.
    textEngine.reset();
    renderer.reset();
    window.reset();
    SDL_Quit();
}

std::string App::currentKey() const {
    if (cursor >= visible.size()) return {};
    const std::size_t pos = visible[cursor];
    if (pos >= shelf.entries.size()) return {};
    return shelf.entries[pos].key;
}

std::vector<std::string> App::targets() const {
    if (!marks.empty()) return marks;
    std::string key = currentKey();
    if (key.empty()) return {};
    return {std::move(key)};
}

std::string App::prefFile(const char* name) const { return prefDir + name; }

void App::report(std::string message) {
    status = std::move(message);
    statusAt = SDL_GetTicks64();
}

void App::clampScroll() {
    scroll = frame::clampedScroll(scroll, cursor, visible.size(),
                                  frame::rowsFit(float(pixelH), {menuH, statusH, searchH, headerH, rowH}));
}

void App::refilter() {
    query.text = search;
    const std::string remembered = currentKey();

    // A search beginning with "/" searches the papers' text, among the
    // entries the filters pass.
    const bool inPapers = paperText && PaperText::isPaperSearch(search);
    if (inPapers) query.text.clear();

    Shelf::TagCounts tags;
    Shelf::Tally tally;
    // Every change the window makes goes through the shelf's operations
    // inside edit steps, so select need look only at what those noted.
    shelf.recycleRows(std::move(visible));
    visible = shelf.select(query, sort, reverse, &tags, Shelf::Edits::noted, &tally);
    if (paperText) paperText->shelfChanged(shelf);
    if (inPapers) {
        std::string message;
        visible = paperText->search(shelf, search, visible, message);
        if (!message.empty()) report(message);
    }

    cursor = 0;
    if (const std::size_t at = remembered.empty() ? Shelf::npos : shelf.indexOf(remembered); at != Shelf::npos) {
        const auto row = std::find(visible.begin(), visible.end(), at);
        if (row != visible.end()) cursor = std::size_t(row - visible.begin());
    }
    clampScroll();

    sideRows.clear();
    sideRows.push_back({SideRow::EverythingRow, "everything", int(shelf.entries.size())});
    sideRows.push_back({SideRow::UnreadRow, "unread", tally.unread});
    sideRows.push_back({SideRow::NoPaperRow, "no paper", tally.noPaper});
    if (!shelf.collections.empty()) {
        sideRows.push_back({SideRow::HeadingRow, "collections", 0});
        for (const Collection& c : shelf.collections)
            sideRows.push_back({SideRow::CollectionRow, c.name, int(c.keys.size())});
    }
    if (!tags.empty()) {
        sideRows.push_back({SideRow::HeadingRow, "tags", 0});
        for (auto& [tag, count] : tags) sideRows.push_back({SideRow::TagRow, std::move(tag), count});
    }
}

void App::selectKey(const std::string& key) {
    const auto showing = [&]() -> std::size_t {
        for (std::size_t row = 0; row < visible.size(); ++row)
            if (visible[row] < shelf.entries.size() && shelf.entries[visible[row]].key == key)
                return row;
        return visible.size();
    };

    std::size_t row = showing();
    if (row == visible.size()) {
        if (!std::as_const(shelf).find(key)) return;
        query = Query{};
        search.clear();
        searchCaret = 0;
        refilter();
        row = showing();
        if (row == visible.size()) return;
    }
    cursor = row;
    clampScroll();
}

}  // namespace zemlo
