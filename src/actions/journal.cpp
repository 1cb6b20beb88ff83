/*
 * Turns records of moved windows into JSON text and back, and judges from a record whether a
 * window still stands where it was left. saveJournal sends journalText to the state's journal or
 * removes the file, while journalRecords reads strictly: one malformed record refuses the whole
 * text. recordsOf ties a live window to its records in memory. The keys and types that journalText
 * writes must match what recordOf accepts, so the two have to change together.
 */
#include "actions/journal.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "actions/encode.hpp"
#include "io/encode.hpp"
#include "io/journal_file.hpp"

namespace axb {
namespace {

using nlohmann::json;

constexpr std::string_view journalFormat = "axbridge journal";

// JSON has no number for NaN or infinity and boundsOf takes numbers alone, so one such record
// would make journalRecords refuse the whole text; journalText skips it instead.
bool finite(const Bounds& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height);
}

std::optional<Bounds> boundsOf(const json& value) {
    // Four entries and all four names found below together mean that there is no foreign key.
    if (!value.is_object() || value.size() != 4) return std::nullopt;
    Bounds b;
    for (const auto& [name, field] : {std::pair{"x", &b.x}, {"y", &b.y}, {"width", &b.width}, {"height", &b.height}}) {
        const auto it = value.find(name);
        if (it == value.end() || !it->is_number()) return std::nullopt;
        *field = it->get<double>();
    }
    return b;
}

// A whole number of the JSON value within [low, high].
std::optional<std::int64_t> wholeNumber(const json& value, std::int64_t low, std::int64_t high) {
    if (!value.is_number_integer()) return std::nullopt;
    // Compared before the conversion, because an unsigned value beyond int64_t would turn
    // negative: 18446744073709551615 would read as -1. The cast of `high` needs it to be
    // non-negative, as both callers pass it.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) return std::nullopt;
    const auto number = value.get<std::int64_t>();
    if (number < low || number > high) return std::nullopt;
    return number;
}

std::optional<OriginalRecord> recordOf(const json& value) {
    if (!value.is_object()) return std::nullopt;
    for (const auto& [name, field] : value.items())
        if (name != "identity" && name != "pid" && name != "number" && name != "title" && name != "bounds" &&
            name != "fullscreen" && name != "left" && name != "toward")
            return std::nullopt;
    // An absent key reads as a shared null, so the type tests below refuse it without a separate
    // lookup.
    const auto at = [&](const char* name) -> const json& {
        static const json missing;
        const auto it = value.find(name);
        return it == value.end() ? missing : *it;
    };
    Original original;
    if (!at("identity").is_string() || !at("fullscreen").is_boolean()) return std::nullopt;
    original.identity = at("identity").get<std::string>();
    original.fullscreen = at("fullscreen").get<bool>();
    const auto pid = wholeNumber(at("pid"), 1, std::numeric_limits<std::int32_t>::max());
    const auto number = wholeNumber(at("number"), 1, std::numeric_limits<std::int64_t>::max());
    if (!pid || !number) return std::nullopt;
    original.pid = static_cast<std::int32_t>(*pid);
    original.number = *number;
    // A null title stands for a window without one. A missing key also reads as null through `at`,
    // hence the extra contains test that refuses it.
    if (at("title").is_string())
        original.title = at("title").get<std::string>();
    else if (!at("title").is_null() || !value.contains("title"))
        return std::nullopt;
    const auto bounds = boundsOf(at("bounds"));
    const auto left = boundsOf(at("left"));
    if (!bounds || !left) return std::nullopt;
    original.bounds = *bounds;
    original.left = *left;
    // The one optional key: it may be absent, but once present it must be well formed.
    if (value.contains("toward")) {
        original.toward = boundsOf(at("toward"));
        if (!original.toward) return std::nullopt;
    }
    // The journal stores neither the window id nor the element, so both stay empty here; recovery
    // finds the window by pid and number instead.
    return OriginalRecord{"", std::move(original)};
}

// The limit is inclusive: 100 and 101 are near, 100 and 101.5 are not. NaN is near nothing.
bool near(double a, double b) { return std::fabs(a - b) <= 1; }

}  // namespace

std::string journalText(std::span<const OriginalRecord> records) {
    json list = json::array();
    for (const OriginalRecord& record : records) {
        const Original& o = record.original;
        // A window that cannot be put back is no use to a later process.
        if (!finite(o.bounds) || !finite(o.left) || (o.toward && !finite(*o.toward))) continue;
        json item = {{"identity", o.identity},
                     {"pid", o.pid},
                     {"number", o.number},
                     {"title", o.title ? json(*o.title) : json(nullptr)},
                     {"bounds", toJson(o.bounds)},
                     {"fullscreen", o.fullscreen},
                     {"left", toJson(o.left)}};
        if (o.toward) item["toward"] = toJson(*o.toward);
        list.push_back(std::move(item));
    }
    return encodeJson({{"format", journalFormat}, {"version", journalVersion}, {"records", std::move(list)}}) + "\n";
}

std::optional<std::vector<OriginalRecord>> journalRecords(std::string_view text, std::string& why) {
    const json journal = json::parse(text, nullptr, false);
    // With exceptions off, bad text parses to a discarded value. The object test has to come
    // before value(), which throws on other types.
    if (journal.is_discarded() || !journal.is_object() || journal.value("format", json()) != journalFormat) {
        why = "is not an axbridge journal";
        return std::nullopt;
    }
    const auto version = journal.find("version");
    // Checked before the key count and the records, so a journal with another layout is reported
    // by its version and not as a foreign file.
    if (version == journal.end() || *version != journalVersion) {
        why = "is a journal of another version (" + (version == journal.end() ? "none" : encodeJson(*version)) +
              "); this axbridge reads version " + std::to_string(journalVersion);
        return std::nullopt;
    }
    const auto list = journal.find("records");
    if (journal.size() != 3 || list == journal.end() || !list->is_array()) {
        why = "is not an axbridge journal";
        return std::nullopt;
    }
    std::vector<OriginalRecord> records;
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto record = recordOf((*list)[i]);
        if (!record) {
            why = "is not an axbridge journal: record " + std::to_string(i + 1) + " cannot be read";
            return std::nullopt;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

bool saveJournal(const State& state, std::span<const OriginalRecord> records) {
    if (state.journal.empty()) return true;
    if (records.empty()) return removeJournal(state.journal);
    return replaceJournal(state.journal, journalText(records));
}

bool whereLeft(const Original& original, const Bounds& frame) {
    const Bounds& left = original.left;
    const auto at = [&](const Bounds& b) { return near(frame.x, b.x) && near(frame.y, b.y); };
    const auto sized = [&](const Bounds& b) { return near(frame.width, b.width) && near(frame.height, b.height); };
    if (at(left) && sized(left)) return true;
    if (!original.toward) return false;
    const Bounds& toward = *original.toward;
    // Position and size are judged apart, so a half-finished move still counts. Left at 0,0
    // 800x600 and moving toward 100,50 400x300, a frame of 100,50 800x600 passes; 50,25 800x600
    // matches neither position and fails.
    return (at(left) || at(toward)) && (sized(left) || sized(toward));
}

std::vector<OriginalRecord*> recordsOf(Port& port, std::vector<OriginalRecord>& records, std::string_view windowId,
                                       const Element& element) {
    // The pointers lead into `records` itself, so adding or erasing there can leave them dangling.
    // fit adds its record before this call, and restore follows the pointers only before it
    // erases.
    std::vector<OriginalRecord*> found;
    for (OriginalRecord& record : records)
        if (record.windowId == windowId || port.equal(record.original.element, element)) found.push_back(&record);
    return found;
}

}  // namespace axb
