#pragma once

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/context.hpp"

namespace axb {

// The journal: the records of `originals` kept on disk as well, so that a
// later process can put the windows back when this one is killed.

inline constexpr int journalVersion = 1;

// A fit that cannot put its record in the journal writes nothing to the
// window; the request fails with "NATIVE_FAILED".
struct JournalUnwritable : std::runtime_error {
    JournalUnwritable() : std::runtime_error("the journal cannot be written") {}
};

// The journal's text for these records.
std::string journalText(std::span<const OriginalRecord> records);

// The records of a journal's text; nothing, and why in `why`, when the text
// is not a journal of this version.
std::optional<std::vector<OriginalRecord>> journalRecords(std::string_view text, std::string& why);

// Writes the records to the state's journal, or removes it when there are
// none. True when it was written (or no journal is kept).
bool saveJournal(const State& state, std::span<const OriginalRecord> records);

// Whether the frame is one that the record's window may have been left at:
// within 1 point of where it was left or, while writes were under way, a
// position and a size each within 1 point of the one left or the one written.
bool whereLeft(const Original& original, const Bounds& frame);

// The records of one window, by its id or an element the port finds equal.
std::vector<OriginalRecord*> recordsOf(Port& port, std::vector<OriginalRecord>& records, std::string_view windowId,
                                       const Element& element);

}  // namespace axb
