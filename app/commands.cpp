// The ":" command language of the window. A line is a command word and an
// argument (everything after the first space, kept as typed); the word is
// looked up in one table, in the order the commands are recognised, and its
// handler reports through the status line. Commands that change the shelf
// are edit steps. The file commands (saving, opening, dialogs, import,
// export, printing, papers, links) are handed to the file actions.
//
// Keys, types, tags, collection names and the title are one line each in the
// shelf text, so text holding a line break is refused for them: written out
// it would read back as further lines, entries or collections.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/fields.h"
#include "app/commands.h"
#include "app/foldin.h"
#include "app/steps.h"
#include "base/text.h"
#include "bib/format.h"
#include "bib/latex.h"
#include "bib/typed.h"
#include "bib/writer.h"

namespace zemlo {

namespace {

bool oneLine(App& app, const std::string& text, const char* what) {
    if (text.find_first_of("\r\n") == std::string::npos) return true;
    app.report(std::string("no line breaks in ") + what);
    return false;
}

std::string trimBlanks(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool setClipboard(App& app, const std::string& text) {
    if (SDL_SetClipboardText(text.c_str()) == 0) return true;
    app.report(SDL_GetError());
    return false;
}

void newShelf(App& app) {
    if (!app.confirmDiscard()) return;
    app.shelf.clear();
    app.shelfPath.clear();
    app.marks.clear();
    // A step or an edit still open belongs to the shelf just thrown away.
    app.clearHistory();
    app.editing = false;
    app.query = Query{};
    app.search.clear();
    app.searchCaret = 0;
    app.cursor = 0;
    app.scroll = 0;
    app.refilter();
    app.report("new shelf");
}

void newEntry(App& app, const std::string& arg) {
    const std::string type = arg.empty() ? std::string("article") : arg;
    if (!oneLine(app, type, "a type")) return;
    Entry entry;
    entry.type = type;
    entry.set("title", "");
    app.beginStep(false);
    const std::string key = app.shelf.add(std::move(entry));
    app.endStep("new entry", false);
    app.selectKey(key);
    app.beginEdit("title");
}

void untag(App& app, const std::string& arg) {
    if (arg.empty()) {
        const Entry* entry = std::as_const(app.shelf).find(app.currentKey());
        app.prefill("untag " + (entry && !entry->tags.empty() ? entry->tags.back() : std::string()));
        return;
    }
    app.beginStep(false);
    for (const std::string& key : app.targets())
        if (Entry* entry = app.shelf.find(key)) std::erase(entry->tags, arg);
    app.endStep("untag", false);
    app.report("untagged");
}

void collect(App& app, const std::string& arg) {
    if (arg.empty()) {
        app.prefill("collect ");
        return;
    }
    if (!oneLine(app, arg, "a collection name")) return;
    app.beginStep(false);
    for (const std::string& key : app.targets()) app.shelf.addToCollection(arg, key);
    app.endStep("collect", false);
    app.report("added to " + arg);
}

void uncollect(App& app, const std::string& arg) {
    if (arg.empty()) return;
    app.beginStep(false);
    for (const std::string& key : app.targets()) app.shelf.removeFromCollection(arg, key);
    app.endStep("uncollect", false);
}

void setType(App& app, const std::string& arg) {
    if (arg.empty()) {
        app.beginEdit("@type");
        return;
    }
    if (!oneLine(app, arg, "a type")) return;
    app.beginStep(false);
    for (const std::string& key : app.targets())
        if (Entry* entry = app.shelf.find(key)) entry->type = arg;
    app.endStep("type", false);
    app.report("type " + arg);
}

// "set name" switches a setting on, "set name!" toggles it.
void setSetting(App& app, std::string name) {
    const bool toggle = !name.empty() && name.back() == '!';
    if (toggle) name.pop_back();
    Config& c = app.config;
    struct Switch {
        std::string_view name;
        bool Config::*member;
    };
    static const Switch kSwitches[] = {
        {"sidebar", &Config::showSidebar}, {"detail", &Config::showDetail},
        {"bands", &Config::bandedRows},    {"zen", &Config::zen},
        {"biblatex", &Config::biblatex},   {"pdfmeta", &Config::readPdfMeta},
    };
    if (name == "numeric") {
        c.style = c.style == "numeric" ? "authoryear" : "numeric";
        app.report("set " + name);
        return;
    }
    for (const Switch& s : kSwitches) {
        if (s.name != name) continue;
        c.*s.member = toggle ? !(c.*s.member) : true;
        app.report("set " + name);
        return;
    }
    app.report("no such setting: " + name);
}

// "set field value" sets a field of the current entry from typed text.
void setField(App& app, const std::string& arg) {
    const std::size_t space = arg.find(' ');
    const std::string typed = arg.substr(0, space);
    const std::string value = arg.substr(space + 1);
    const std::string key = app.currentKey();
    if (key.empty()) {
        app.report("nothing selected");
        return;
    }
    const std::string field = fieldName(typed);
    if (field.empty()) {
        app.report("not a field name: " + typed);
        return;
    }
    // The entry is taken for changing inside the step, which records it.
    app.beginStep(false);
    Entry& entry = *app.shelf.find(key);
    entry.set(field, bib::fromTyped(field, value));
    fields::keepYearAndDate(entry, field);
    app.endStep("set " + field, false);
    app.report("set " + field);
}

void rekey(App& app, const std::string& arg) {
    const std::string old = app.currentKey();
    if (old.empty()) return;
    if (arg.empty()) {
        app.prefill("rekey " + old);
        return;
    }
    if (!oneLine(app, arg, "a key")) return;
    // Keys are read back without blanks at their ends.
    const std::string key = trimBlanks(arg);
    if (!validKey(key)) {
        app.report("not a valid key: " + key);
        return;
    }
    app.beginStep(false);
    const bool ok = app.shelf.rekey(old, key);
    app.endStep("rekey", false);
    if (!ok) {
        app.report("that key is taken");
        return;
    }
    app.report("renamed to " + key);
    app.selectKey(key);
}

void sortBy(App& app, const std::string& arg) {
    if (arg == "author") app.sort = Sort::Author;
    else if (arg == "year") app.sort = Sort::Year;
    else if (arg == "title") app.sort = Sort::Title;
    else if (arg == "venue") app.sort = Sort::Venue;
    else app.sort = Sort::Added;
    // Names and titles start A to Z, years and dates added newest first, as
    // a click on the column header does.
    app.reverse = app.sort == Sort::Year || app.sort == Sort::Added;
    app.refilter();
    app.report("sorted by " + arg);
}

void filter(App& app, const std::string& arg) {
    Query& q = app.query;
    if (arg == "unread") {
        q.unreadOnly = !q.unreadOnly;
    } else if (arg == "haspaper") {
        q.withPaper = !q.withPaper;
        q.withoutPaper = false;
    } else if (arg == "nopaper") {
        q.withoutPaper = !q.withoutPaper;
        q.withPaper = false;
    } else {
        q = Query{};
    }
    app.refilter();
}

void title(App& app, const std::string& arg) {
    if (arg.empty()) {
        app.report("shelf title: " + app.shelf.title);
        return;
    }
    if (!oneLine(app, arg, "a title")) return;
    app.shelf.title = arg;
    app.shelf.dirty = true;
    app.report("titled");
}

void copyRef(App& app) {
    const std::vector<std::string> keys = app.targets();
    std::string text;
    for (const std::string& key : keys)
        if (const Entry* entry = std::as_const(app.shelf).find(key))
            text += bib::format(*entry, bib::Style::AuthorYear, 0) + "\n";
    if (text.empty()) {
        app.report("nothing selected");
        return;
    }
    if (setClipboard(app, text)) app.report("copied " + counted(keys.size(), "reference", "references"));
}

void copyBib(App& app) {
    std::vector<const Entry*> entries;
    for (const std::string& key : app.targets())
        if (const Entry* entry = std::as_const(app.shelf).find(key)) entries.push_back(entry);
    if (entries.empty()) {
        app.report("nothing selected");
        return;
    }
    if (setClipboard(app, bib::emit(entries, app.config.biblatex)))
        app.report("copied " + std::to_string(entries.size()) + " as bibtex");
}

void rebuildKeys(App& app) {
    app.beginStep(false);
    const std::size_t rebuilt = app.shelf.rebuildKeys();
    app.endStep("rekey all", false);
    app.report(std::to_string(rebuilt) + " keys rebuilt");
}

using Handler = void (*)(App&, const std::string& word, const std::string& arg);

struct Command {
    std::string_view word;
    Handler run;
    std::string_view arg;    // what it takes, for the help; empty for nothing
    std::string_view about;  // one line for the help; empty: another name
                             // of the command before it
};

void quit(App& app, const std::string&, const std::string&) { app.quit(); }
void saveAndQuit(App& app, const std::string&, const std::string& arg) { app.saveAndQuit(arg); }
void quitNow(App& app, const std::string&, const std::string&) { app.running = false; }
void file(App& app, const std::string& word, const std::string& arg) { app.fileCommand(word, arg); }

// In the order the commands are recognised. The help lists them from here.
const Command kCommands[] = {
    {"q", quit, "", "close, asking to save changes"},
    {"quit", quit, "", ""},
    {"q!", quitNow, "", "close without saving or asking"},
    {"quit!", quitNow, "", ""},
    {"wq", saveAndQuit, "[path]", "save the shelf and close"},
    {"x", saveAndQuit, "[path]", ""},
    {"w", file, "[path]", "save the shelf"},
    {"save", file, "[path]", ""},
    {"saveas", file, "", "save under a new name"},
    {"e", file, "[path]", "open a shelf"},
    {"open", file, "[path]", ""},
    {"new", [](App& a, const std::string&, const std::string&) { newShelf(a); },
     "", "start an empty shelf"},
    {"import", file, "[path]", "merge a BibTeX file in"},
    {"export", file, "[path|selection]", "export the list or the marks"},
    {"pdf", file, "[path]", "print the list as a PDF"},
    {"print", file, "[path]", ""},
    {"attach", file, "", "store a paper with this entry"},
    {"opendoc", file, "", "open this entry's paper"},
    {"doi", file, "", "open its DOI or link"},
    {"detach", file, "", "remove its last paper"},
    {"extract", file, "", "write every paper into a folder"},
    {"cited", file, "doc out", "export what a document cites"},
    {"keep", file, "[file ...]", "keep an export up to date"},
    {"unkeep", file, "file", "stop keeping an export"},
    {"entry", [](App& a, const std::string&, const std::string& arg) { newEntry(a, arg); },
     "[type]", "a new entry of this type"},
    {"delete", [](App& a, const std::string&, const std::string&) { a.deleteTargets(); },
     "", "delete the marked or this entry"},
    {"read", [](App& a, const std::string&, const std::string&) { a.toggleRead(); },
     "", "mark read or unread"},
    {"tag",
     [](App& a, const std::string&, const std::string& arg) {
         if (arg.empty()) a.prefill("tag ");
         else a.addTag(arg);
     },
     "tag", "tag the marked or this entry"},
    {"untag", [](App& a, const std::string&, const std::string& arg) { untag(a, arg); },
     "tag", "take a tag off them"},
    {"collect", [](App& a, const std::string&, const std::string& arg) { collect(a, arg); },
     "name", "add them to a collection"},
    {"uncollect", [](App& a, const std::string&, const std::string& arg) { uncollect(a, arg); },
     "name", "take them out of a collection"},
    {"edit",
     [](App& a, const std::string&, const std::string& arg) {
         if (arg.empty()) a.prefill("edit ");
         else a.beginEdit(arg);
     },
     "field", "edit a field of this entry"},
    {"notes", [](App& a, const std::string&, const std::string&) { a.beginEdit("@notes"); },
     "", "edit this entry's note"},
    {"type", [](App& a, const std::string&, const std::string& arg) { setType(a, arg); },
     "[type]", "set the entry type"},
    {"set",
     [](App& a, const std::string&, const std::string& arg) {
         if (arg.find(' ') == std::string::npos) setSetting(a, arg);
         else setField(a, arg);
     },
     "name [value]", "a setting, or a field's value"},
    {"rekey", [](App& a, const std::string&, const std::string& arg) { rekey(a, arg); },
     "[key]", "rename this entry's key"},
    {"sort", [](App& a, const std::string&, const std::string& arg) { sortBy(a, arg); },
     "column", "author year title venue added"},
    {"reverse",
     [](App& a, const std::string&, const std::string&) {
         a.reverse = !a.reverse;
         a.refilter();
     },
     "", "turn the order around"},
    {"filter", [](App& a, const std::string&, const std::string& arg) { filter(a, arg); },
     "[kind]", "unread, haspaper, nopaper, none"},
    {"find",
     [](App& a, const std::string&, const std::string& arg) {
         a.searchFocus = true;
         a.search = arg;
         a.searchCaret = arg.size();
         a.refilter();
     },
     "text", "search for the text"},
    {"title", [](App& a, const std::string&, const std::string& arg) { title(a, arg); },
     "[text]", "show or set the shelf's title"},
    {"copykey", [](App& a, const std::string&, const std::string&) { a.copyKeys(false); },
     "", "copy the citation keys"},
    {"copycite", [](App& a, const std::string&, const std::string&) { a.copyKeys(true); },
     "", "copy a \\cite command"},
    {"copyref", [](App& a, const std::string&, const std::string&) { copyRef(a); },
     "", "copy formatted references"},
    {"copybib", [](App& a, const std::string&, const std::string&) { copyBib(a); },
     "", "copy the entries as BibTeX"},
    {"help", [](App& a, const std::string&, const std::string&) {
         a.showHelp = !a.showHelp;
         a.helpCommands = true;
     },
     "", "this list"},
    {"keys", [](App& a, const std::string&, const std::string&) { rebuildKeys(a); },
     "", "make every citation key anew"},
    {"foldin", [](App& a, const std::string&, const std::string&) { foldIn(a); },
     "", "fold in conflicted copies"},
};

}  // namespace

std::vector<CommandHelp> commandHelp() {
    std::vector<CommandHelp> rows;
    for (const Command& c : kCommands) {
        if (c.about.empty() && !rows.empty()) {
            rows.back().words += ", ";
            rows.back().words += c.word;
            continue;
        }
        rows.push_back({std::string(c.word), c.arg, c.about});
    }
    return rows;
}

void App::exCommand(const std::string& text) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) return;
    const std::size_t space = text.find(' ', start);
    const std::string word = text.substr(start, space == std::string::npos ? space : space - start);
    const std::string arg = space == std::string::npos ? std::string() : text.substr(space + 1);
    for (const Command& c : kCommands) {
        if (c.word == word) {
            c.run(*this, word, arg);
            return;
        }
    }
    report("no such command: " + word + " (:help)");
}

void App::prefill(const std::string& text) {
    cmdText = text;
    cmdCaret = text.size();
    cmdOpen = true;
    cmdPrompt = ':';
    searchFocus = false;
    SDL_StartTextInput();
}

void App::copyKeys(bool cite) {
    const std::vector<std::string> keys = targets();
    if (keys.empty()) {
        report("nothing selected");
        return;
    }
    std::string text;
    for (const std::string& key : keys) {
        if (!text.empty()) text += ',';
        text += key;
    }
    if (cite) text = "\\cite{" + text + "}";
    if (setClipboard(*this, text)) report("copied " + text);
}

void App::toggleRead() {
    const std::vector<std::string> keys = targets();
    if (keys.empty()) return;
    const Entry* first = std::as_const(shelf).find(keys.front());
    const bool read = first ? !first->read : true;
    beginStep(false);
    for (const std::string& key : keys)
        if (Entry* entry = shelf.find(key)) entry->read = read;
    endStep("read", false);
    report(read ? "marked read" : "marked unread");
}

void App::addTag(const std::string& tag) {
    const std::vector<std::string> keys = targets();
    if (tag.empty() || keys.empty()) return;
    if (!oneLine(*this, tag, "a tag")) return;
    beginStep(false);
    for (const std::string& key : keys) {
        Entry* entry = shelf.find(key);
        if (!entry) continue;
        if (std::find(entry->tags.begin(), entry->tags.end(), tag) == entry->tags.end())
            entry->tags.push_back(tag);
    }
    endStep("tag", false);
    report("tagged " + std::to_string(keys.size()) + " with " + tag);
}

void App::deleteTargets() {
    const std::vector<std::string> keys = targets();
    if (keys.empty()) {
        report("nothing selected");
        return;
    }
    bool withDocs = false;
    for (const std::string& key : keys)
        if (const Entry* entry = std::as_const(shelf).find(key); entry && !entry->docs.empty()) withDocs = true;
    beginStep(withDocs);
    shelf.erase(keys);
    marks.clear();
    const std::string n = std::to_string(keys.size());
    endStep(n + (keys.size() == 1 ? " entry deleted" : " entries deleted"), withDocs);
    report(n + " deleted -- ctrl Z puts it back");
}

}  // namespace zemlo
