/*
 * Puts windows back from the text of a journal. recoverJournal takes the parsed records in order,
 * and find looks up the live window of one. A window is moved when it was not met under an earlier
 * record, its frame can be read, it is not in full screen and whereLeft accepts the frame. Before
 * a move the remaining records are saved, so that a later start can carry on after an
 * interruption; the file goes after the loop.
 */
#include "actions/recovery.hpp"

#include <algorithm>
#include <span>
#include <variant>
#include <vector>

#include "actions/encode.hpp"
#include "actions/journal.hpp"
#include "ax/attribute.hpp"
#include "ax/full_screen.hpp"
#include "ax/geometry.hpp"
#include "io/encode.hpp"
#include "io/journal_file.hpp"

namespace axb {
namespace {

// The window of a record as it stands now, or why it cannot be had.
struct Found {
    Element window;
    std::optional<Bounds> frame;
    bool fullscreen = false;
};

std::string describe(const Original& o) {
    return "window " + std::to_string(o.number) + " of " + o.identity + " (pid " + std::to_string(o.pid) + ", " +
           (o.title ? encodeJson(*o.title) : std::string("untitled")) + ")";
}

// A title as the journal wrote it: bytes that are not UTF-8 read as U+FFFD.
std::optional<std::string> asWritten(const std::optional<std::string>& title) {
    if (!title) return std::nullopt;
    return nlohmann::json::parse(encodeJson(*title)).get<std::string>();
}

// Both pid and identity must match, since the system can give a pid to another application once
// the first has quit.
std::variant<Found, std::string> find(Port& port, const Original& o) {
    const auto apps = port.runningApplications();
    const bool running = std::any_of(apps.begin(), apps.end(),
                                     [&](const RunningApp& app) { return app.pid == o.pid && app.bundle == o.identity; });
    if (!running) return std::string("its application quit");
    const auto windows = attribute(port, port.applicationOf({o.identity, o.pid}), ax::windows);
    const ElementList* list = windows ? std::get_if<ElementList>(&*windows) : nullptr;
    // wholeNumber has already refused numbers below 1, so this upper check is enough for the
    // index: number 3 reads element 2 and needs a list of at least three.
    if (!list || o.number > static_cast<std::int64_t>(list->size())) return std::string("it closed");
    const Element& window = (*list)[static_cast<std::size_t>(o.number - 1)];
    auto read = attributes(port, window, {ax::position, ax::size, ax::title, ax::fullScreen});
    // Another window may have taken this place in the list, so the title has to agree too. Two
    // absent titles count as equal.
    if (asWritten(stringValue(std::move(read[2]))) != o.title)
        return "it closed (window " + std::to_string(o.number) + " has another title)";
    return Found{window, frame(read[0], read[1]), flagValue(read[3])};
}

}  // namespace

std::optional<std::string> recoverJournal(Context& context, std::string_view text,
                                          const std::function<void(const std::string&)>& say) {
    Port& port = context.port;
    const State& state = context.state;
    std::string why;
    auto records = journalRecords(text, why);
    if (!records) return why;

    const std::string head = "journal " + state.journal + ": ";
    // Windows already met in this run. The first record of a window settles it, even when that
    // record leaves it alone.
    std::vector<Element> handled;
    // Until the last record is done, the file holds the records still to do.
    for (std::size_t i = 0; i < records->size(); ++i) {
        Original& o = (*records)[i].original;
        const auto found = find(port, o);
        if (const auto* gone = std::get_if<std::string>(&found)) {
            say(head + describe(o) + ": left alone: " + *gone);
            continue;
        }
        const Found& window = std::get<Found>(found);
        if (std::any_of(handled.begin(), handled.end(), [&](const Element& e) { return port.equal(e, window.window); })) {
            say(head + describe(o) + ": the same window as an earlier record");
            continue;
        }
        handled.push_back(window.window);
        if (!window.frame) {
            say(head + describe(o) + ": left alone: its frame cannot be read");
            continue;
        }
        // Has to come before the next test, which would report a window in full screen as moved.
        if (window.fullscreen && o.fullscreen) {
            say(head + describe(o) + ": already back in full screen");
            continue;
        }
        if (window.fullscreen || !whereLeft(o, *window.frame)) {
            say(head + describe(o) + ": left alone: moved since, now at " +
                (window.fullscreen ? std::string("full screen") : encodeJson(toJson(*window.frame))));
            continue;
        }
        // With the old bounds as target, whereLeft in a later run accepts the window untouched,
        // halfway or put back. The file then starts at record i: with i = 1 of three, the second
        // and third remain.
        o.toward = o.bounds;
        saveJournal(state, std::span(*records).subspan(i));
        const bool back = setBounds(port, window.window, o.pid, o.bounds);
        // Comes after the bounds are written, and is asked for even when that failed.
        if (o.fullscreen) setFullScreen(port, window.window, true);
        say(head + describe(o) + (back ? ": put back at " : ": could not be put back at ") +
            encodeJson(toJson(o.bounds)) + (o.fullscreen ? " and into full screen" : ""));
    }
    if (!removeJournal(state.journal)) return std::string("cannot be removed");
    return std::nullopt;
}

}  // namespace axb
