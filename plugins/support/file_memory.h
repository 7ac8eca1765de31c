// What a codec learned of the files it read or wrote last - where each page of a file
// begins, where its last page links to the next - kept under the identity each file had
// then (ByteSource::identity), so that the next call on the same, unchanged file starts
// from there instead of from the file's first byte.  This is what makes reading page n
// of a file, or appending a page to it, cost that page rather than the pages before it.
//
// The identity is the system's word that a file did not change.  A codec still checks,
// cheaply and against the file, the facts it goes on; when they do not hold it forgets
// them and reads the file as one it never saw.  A source without identity (memory, in
// the tests and fuzz targets) is always read that way.
//
// An append changes the file and with it the identity: edit() takes the facts of the
// file about to change out of use while the codec makes them what they will be after
// its change, and edited() puts them back under the identity the file has once the
// change was made.  Like the rest of a plug-in's state, for one caller at a time.
#pragma once

#include <cstddef>
#include <list>
#include <optional>
#include <utility>

#include "support/stream.h"

namespace vyk {

template <typename Facts>
class FileMemory {
  public:
    // The facts kept for the file `in` reads when that file's identity is still the
    // one they were kept under; null otherwise.
    Facts *recall(const Reader &in) {
        auto entry = find(in.identity());
        if (entry == entries_.end()) return nullptr;
        entries_.splice(entries_.begin(), entries_, entry);  // the most recently used first
        return &entry->facts;
    }

    // Keeps `facts` for the file `in` reads, in place of what was kept for that file (and
    // of the least recently used file when kFiles are kept).  For a source without
    // identity they are kept only for the caller to work on: no later call recalls them.
    Facts &keep(const Reader &in, Facts facts) {
        if (!in.identity()) {
            unnamed_ = std::move(facts);
            return unnamed_;
        }
        dropFile(*in.identity());
        entries_.push_front(Entry{*in.identity(), std::move(facts), false});
        if (entries_.size() > kFiles) entries_.pop_back();
        return entries_.front().facts;
    }

    // Forgets the facts of the file `in` reads (they did not check out).
    void forget(const Reader &in) {
        if (in.identity()) dropFile(*in.identity());
    }

    // The facts recall() gives for `in`, taken out of use until edited(); an edit
    // begun before and never finished is forgotten.
    Facts *edit(const Reader &in) {
        entries_.remove_if([](const Entry &entry) { return entry.editing; });
        Facts *facts = recall(in);
        if (facts != nullptr) entries_.front().editing = true;
        return facts;
    }

    // The file of the edit begun last was changed and its identity is now `identity`
    // (none: forget the edited facts).
    void edited(const std::optional<FileIdentity> &identity) {
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (!entry->editing) continue;
            if (!identity || !SameFile(*identity, entry->identity)) {
                entries_.erase(entry);
                return;
            }
            entry->identity = *identity;
            entry->editing = false;
            return;
        }
    }

  private:
    static constexpr size_t kFiles = 4;  // an input and an output at once, with room to spare

    struct Entry {
        FileIdentity identity;
        Facts facts;
        bool editing;
    };

    typename std::list<Entry>::iterator find(const std::optional<FileIdentity> &identity) {
        auto entry = entries_.begin();
        while (entry != entries_.end() && !(identity && !entry->editing && entry->identity == *identity)) ++entry;
        return entry;
    }

    void dropFile(const FileIdentity &identity) {
        entries_.remove_if([&](const Entry &entry) { return SameFile(entry.identity, identity); });
    }

    std::list<Entry> entries_;
    Facts unnamed_;
};

}  // namespace vyk
