// The shelf file: a zip archive with the shelf text as the member "shelf"
// and every paper as "docs/" + its name, stored uncompressed.
//
// The shelf text is made in pieces as it is written, rather than held whole;
// its size and CRC-32 are filled into its header afterwards. Papers can be
// large, so saving writes each paper's bytes from where the paper holds them,
// and loading moves the members' bytes into the papers; the bytes are never
// copied on the way. A mapped load leaves the papers in the file's mapping,
// shared by all of them, and copies nothing at all; a later save copies those
// papers from the old file to the new one inside the kernel. A kept load maps
// the same way under a read lease; its save writes the papers from the
// mapping, since the old file may have changed once the lease was broken.
//
// Every paper keeps the CRC-32 the file recorded for it, shared with its
// bytes: the shelf text is checked when it is read, a paper when it is read
// whole (or when a save has to write it from memory), and a save writes
// each loaded paper with the CRC-32 it had, so a damaged paper stays
// visibly damaged instead of being sealed with a fresh CRC over the damage.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "codec/zip.h"
#include "library/shelf.h"

namespace zemlo {

bool Shelf::save(const std::string& path, std::string& err, const Step& step) {
    if (papersLeftOut_) {
        err = "cannot write " + path + ": the shelf was read without its papers";
        return false;
    }
    std::vector<std::string> names;
    names.reserve(docs.size());
    for (const Doc& d : docs) names.push_back("docs/" + d.name);

    std::vector<zip::MemberRef> members;
    members.reserve(docs.size() + 1);
    // The shelf text goes to the file in pieces as it is made: held whole it
    // would be as large again as the shelf (hundreds of megabytes for a
    // million references), each page of it a fresh page fault.
    constexpr std::size_t kPiece = std::size_t(64) << 10;
    members.push_back(zip::MemberRef{"shelf", {},
                                     [this](const std::function<void(std::string_view)>& put) {
                                         serializeInPieces(kPiece, put);
                                     },
                                     step ? textSizeBound() : 0});
    for (std::size_t i = 0; i < docs.size(); ++i)
        members.push_back(zip::MemberRef{names[i], docs[i].data, {}, 0, docs[i].data.recorded()});

    if (!zip::writeRefs(path, members, err, mappedFrom_.get(), step)) return false;
    dirty = false;
    return true;
}

bool Shelf::load(const std::string& path, std::string& err, PaperBytes papers, const Step& step) {
    std::vector<zip::Entry> members;
    std::shared_ptr<const MappedFile> mapping;
    zip::ReadOptions options;
    if (papers == PaperBytes::none) options.wanted = [](std::string_view name) { return name == "shelf"; };
    // The shelf text of a load without papers stays a view into the file too,
    // so it is held under a lease like a kept load's.
    const bool read = papers == PaperBytes::mapped ? zip::readMapped(path, members, mapping, err)
                      : papers == PaperBytes::kept || papers == PaperBytes::none
                          ? zip::readKept(path, members, mapping, err, options)
                          : zip::read(path, members, err);
    if (!read) return false;

    zip::Entry* text = nullptr;
    for (zip::Entry& m : members)
        if (m.name == "shelf") text = &m;
    if (!text) {
        err = "no shelf inside " + path;
        return false;
    }
    if (text->check == zip::Check::bad ||
        (text->check == zip::Check::unchecked && zip::crc32(text->bytes().data(), text->bytes().size()) != text->crc)) {
        err = "shelf: damaged (its check fails)";
        return false;
    }

    // The entries' fields stay views into the shelf text: into the mapping,
    // or into the member's bytes, moved into a shared buffer.
    clear();
    std::shared_ptr<const void> owner = mapping;
    std::string_view bytes = text->view;
    if (!text->view.data()) {
        auto own = std::make_shared<const std::string>(std::move(text->data));
        bytes = *own;
        owner = std::move(own);
    }
    LoadedText loadedText{bytes, owner, mapping};
    if (!parse(bytes, std::move(owner), err, step)) return false;

    for (zip::Entry& m : members) {
        if (!m.name.starts_with("docs/")) continue;
        std::string name = safeName(std::string_view(m.name).substr(5));
        Bytes bytes = m.view.data() ? Bytes(m.view, mapping) : Bytes(std::move(m.data));
        if (m.held) bytes = Bytes(std::move(bytes), std::make_shared<zip::RecordedCrc>(m.crc, m.check));
        docs.push_back(Doc{std::move(name), std::move(bytes)});
    }
    std::unordered_set<std::string_view> loaded;
    for (const Doc& d : docs) loaded.insert(d.name);
    for (Entry& e : entries)
        std::erase_if(e.docs, [&](const std::string& name) { return !loaded.count(name); });

    mappedFrom_ = std::move(mapping);
    papersLeftOut_ = papers == PaperBytes::none;
    loadedText_ = std::move(loadedText);
    dirty = false;
    return true;
}

}  // namespace zemlo
