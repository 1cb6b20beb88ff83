/*
 * Checks the journal that lets a later process put windows back after this one dies. A fit writes
 * its record before it touches the window and updates it afterwards; a restore or the shutdown
 * takes records out, and the file goes with the last one. The later process parses the text,
 * compares each window with where its record says it was left, and puts back only those that still
 * match. The tests follow that path from requests through the file to the recovery, with the path
 * in the world's state linking both ends.
 */
#include "actions/journal.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "actions/recovery.hpp"
#include "actions/shutdown.hpp"
#include "io/journal_file.hpp"
#include "session/process_line.hpp"
#include "support/forwarding_port.hpp"
#include "support/process.hpp"
#include "support/sim_fixture.hpp"

namespace axb {
namespace {

using nlohmann::json;

json bounds(double x, double y, double width, double height) {
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Changes its own copy of the attributes. The titles matter because a record stores its window's
// title, which is how the recovery notices that a window number now belongs to another window.
json titled(json attrs, const std::string& title) {
    attrs["AXTitle"] = title;
    return attrs;
}

// Terminal (501) with "one" at 0,25 800x600 and "two" at 900,25 500x400.
json desk() {
    return test::oneApp({{"w1", titled(test::window(0, 25, 800, 600), "one")},
                         {"w2", titled(test::window(900, 25, 500, 400), "two")}});
}

// The journal as a later process reads it; null when there is none.
json onDisk(const std::string& path) {
    const JournalFile file = readJournal(path);
    // Any status other than `read` gives null, while a file that is present but not whole JSON
    // makes `parse` throw and so fails the test.
    return file.status == JournalFile::Status::read ? json::parse(file.text) : json();
}

// Takes the journal as it stands when the first window write is made.
class JournalAtFirstWrite final : public test::ForwardingPort {
public:
    JournalAtFirstWrite(Port& port, std::string path) : ForwardingPort(port), path_(std::move(path)) {}
    bool setAttribute(const Element& e, std::string_view name, const Value& v) override {
        // Read before the call is forwarded, so this is the file as a process killed just before
        // the write would leave it. `taken` stops later writes from replacing it, and only size
        // and position count: a full-screen write does not trigger it.
        if (!taken && (name == "AXSize" || name == "AXPosition")) taken = onDisk(path_);
        return ForwardingPort::setAttribute(e, name, v);
    }
    // Empty means that no size or position was written; a null inside means that one was written
    // while no journal could be read.
    std::optional<json> taken;

private:
    std::string path_;
};

// Every test starts with the journal's path set, both windows listed and no journal yet. Members
// are initialised in the order declared, so `folder` must stay ahead of `path`, which is built
// from it.
class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        world.state().journal = path;
        world.data({{"action", "list"}});
        w1 = world.listedId(1);
        w2 = world.listedId(2);
    }
    // Goes through `respond` with text in and text out, as a client's line would. The context is a
    // parameter so that a test can put a watching port in front of the same state.
    json fit(Context& context, const std::string& id, const json& to) {
        return json::parse(respond(context, json({{"action", "fit"}, {"window", id}, {"bounds", to}}).dump()));
    }
    json fit(const std::string& id, const json& to) { return fit(world.context(), id, to); }

    test::TempFolder folder;
    std::string path = folder / "journal";
    test::SimWorld world{desk()};
    std::string w1, w2;
};

TEST_F(Journal, AFitsRecordIsOnDiskBeforeItsFirstWriteAndWhereItLeftTheWindowAfter) {
    JournalAtFirstWrite port(world.context().port, path);
    // Shares the fixture's state, so the ids from its listing remain valid while the port calls
    // pass through the watcher.
    Context context{port, world.state()};
    ASSERT_EQ(fit(context, w1, bounds(10, 40, 700, 500))["ok"], true);
    ASSERT_TRUE(port.taken);
    // Before the first write the window is still at its old place, so "left" equals "bounds", and
    // "toward" names the target. With both on disk, a process killed during the writes leaves
    // enough to recognise the window in either place.
    EXPECT_EQ(*port.taken, json({{"format", "axbridge journal"},
                                 {"version", 1},
                                 {"records",
                                  {{{"identity", "com.apple.Terminal"},
                                    {"pid", 501},
                                    {"number", 1},
                                    {"title", "one"},
                                    {"bounds", bounds(0, 25, 800, 600)},
                                    {"fullscreen", false},
                                    {"left", bounds(0, 25, 800, 600)},
                                    {"toward", bounds(10, 40, 700, 500)}}}}}));
    // Once the writes are done, "left" moves to where the window now is and "toward" goes, so the
    // old place no longer counts as one where the fit left it.
    const json after = onDisk(path)["records"][0];
    EXPECT_EQ(after["left"], bounds(10, 40, 700, 500));
    EXPECT_FALSE(after.contains("toward"));
    struct stat found {};
    ASSERT_EQ(::stat(path.c_str(), &found), 0);
    // The mask drops the file type and keeps the permission and set-id bits: the owner may read
    // and write, and nobody else has access.
    EXPECT_EQ(found.st_mode & 07777, 0600u);
}

// "bounds" must stay at 0,25 800x600, the place before the first fit. Were it replaced by the
// second fit's starting point, a restoration would end at 10,40 700x500, a place the window only
// had because of a fit.
TEST_F(Journal, ASecondFitKeepsTheFirstBoundsAndMovesWhereTheWindowWasLeft) {
    fit(w1, bounds(10, 40, 700, 500));
    fit(w1, bounds(20, 50, 600, 400));
    const json records = onDisk(path)["records"];
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["bounds"], bounds(0, 25, 800, 600));
    EXPECT_EQ(records[0]["left"], bounds(20, 50, 600, 400));
}

TEST_F(Journal, AFitWhoseRecordCannotBeWrittenWritesNothingToTheWindow) {
    // The folder "gone" does not exist, so the record cannot be written. The fit has to stop
    // there, since moving the window would leave a change that no later process could undo.
    world.state().journal = folder / "gone/journal";
    world.clearTrace();
    EXPECT_EQ(fit(w1, bounds(10, 40, 700, 500))["error"], "NATIVE_FAILED");
    EXPECT_TRUE(world.trace("set").empty());
    EXPECT_EQ(world.attrs("w1")["AXPosition"], json({{"point", {0.0, 25.0}}}));
}

TEST_F(Journal, RestoreTakesTheWindowsRecordOutAndTheLastRecordTakesTheFile) {
    fit(w1, bounds(10, 40, 700, 500));
    fit(w2, bounds(720, 40, 700, 500));
    ASSERT_EQ(onDisk(path)["records"].size(), 2u);
    world.data({{"action", "restore"}, {"window", w1}, {"bounds", bounds(0, 25, 800, 600)}});
    const json records = onDisk(path)["records"];
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["title"], "two");
    world.data({{"action", "restore"}, {"window", w2}, {"bounds", bounds(900, 25, 500, 400)}});
    // Checks the whole folder, so a temporary file left beside the journal would fail this as well
    // as the journal itself.
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(Journal, TheShutdownRestorationMarksEachWindowBeforeItsWritesThenRemovesTheJournal) {
    fit(w1, bounds(10, 40, 700, 500));
    fit(w2, bounds(720, 40, 700, 500));
    JournalAtFirstWrite port(world.context().port, path);
    Context context{port, world.state()};
    port.shutdownScope([&] { restoreAtShutdown(context); });
    ASSERT_TRUE(port.taken);
    const json records = (*port.taken)["records"];
    ASSERT_EQ(records.size(), 2u);
    // Going back is recorded like a fit, with "toward" now the original bounds. The second record
    // has none yet because each window is marked just before its own writes, so a shutdown cut
    // short still tells which window was in motion.
    EXPECT_EQ(records[0]["toward"], bounds(0, 25, 800, 600));
    EXPECT_FALSE(records[1].contains("toward"));
    EXPECT_TRUE(folder.names().empty());
    EXPECT_EQ(world.attrs("w2")["AXPosition"], json({{"point", {900.0, 25.0}}}));
}

struct WhereCase {
    std::string name;
    Bounds frame;
    std::optional<Bounds> toward;
    // The expected answer for `frame`, given the fixed `left` in the test and the case's `toward`.
    bool left;
    AXB_CASE_NAME(WhereCase)
};

class WhereLeft : public ::testing::TestWithParam<WhereCase> {};

TEST_P(WhereLeft, IsWithinAPointOfWhereTheWritesCouldHaveLeftIt) {
    Original original;
    original.left = {10, 40, 700, 500};
    original.toward = GetParam().toward;
    EXPECT_EQ(whereLeft(original, GetParam().frame), GetParam().left);
}

const Bounds target{300, 200, 640, 480};

// A difference of exactly 1 still counts, so x = 11 against 10 passes and 11.5 does not. With a
// target, position and size may each match either the old or the new value, because they are
// written separately: 10,40 with 640x480 is a window whose size alone was written. A position
// matches only as a pair, so 300,40, with x from the target and y from the old place, is refused.
// Without a target, that place counts for nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhereLeft,
    ::testing::Values(WhereCase{"exactly", {10, 40, 700, 500}, std::nullopt, true},
                      WhereCase{"within_a_point", {11, 39, 699, 501}, std::nullopt, true},
                      WhereCase{"moved_by_more", {11.5, 40, 700, 500}, std::nullopt, false},
                      WhereCase{"resized_by_more", {10, 40, 700, 501.5}, std::nullopt, false},
                      WhereCase{"not_moving_at_the_target", {300, 200, 640, 480}, std::nullopt, false},
                      WhereCase{"moving_at_the_target", {300, 200, 640, 480}, target, true},
                      WhereCase{"moving_size_written_first", {10, 40, 640, 480}, target, true},
                      WhereCase{"moving_position_only", {300, 200, 700, 500}, target, true},
                      WhereCase{"moving_elsewhere", {300, 40, 640, 480}, target, false}),
    [](const auto& c) { return c.param.name; });

// By default the record of the desk's first window after a fit to 10,40 700x500. `update` replaces
// the named keys whole and adds unknown ones, so a case states only what differs.
json record(json changes = json::object()) {
    json r = {{"identity", "com.apple.Terminal"}, {"pid", 501},          {"number", 1},
              {"title", "one"},                   {"bounds", bounds(0, 25, 800, 600)}, {"fullscreen", false},
              {"left", bounds(10, 40, 700, 500)}};
    r.update(changes);
    return r;
}

// The records as a list, whatever their count: a braced single object would
// be copied, not listed, by some compilers.
json journal(const std::vector<json>& records) {
    return {{"format", "axbridge journal"}, {"version", 1}, {"records", json(records)}};
}

// The title keeps its default and must come back equal as well. The id "id" is not compared,
// because a record on disk has no key for it.
TEST(JournalText, ReadsBackWhatItWrote) {
    Original o;
    o.identity = "com.apple.Terminal";
    o.pid = 501;
    o.number = 2;
    o.bounds = {0, 25, 800, 600};
    o.fullscreen = true;
    o.left = {10, 40, 700, 500};
    o.toward = Bounds{1, 2, 300, 400};
    const std::vector<OriginalRecord> records{{"id", o}};
    std::string why;
    const auto back = journalRecords(journalText(records), why);
    ASSERT_TRUE(back) << why;
    ASSERT_EQ(back->size(), 1u);
    const Original& r = (*back)[0].original;
    // A new field of `Original` has to be added to both lists, or its loss on the way through the
    // text would go unnoticed.
    EXPECT_EQ(std::tie(r.identity, r.pid, r.number, r.title, r.bounds, r.fullscreen, r.left, r.toward),
              std::tie(o.identity, o.pid, o.number, o.title, o.bounds, o.fullscreen, o.left, o.toward));
}

struct RefusedCase {
    std::string name;
    std::string text;
    std::string why;
    AXB_CASE_NAME(RefusedCase)
};

class RefusedText : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedText, IsNoJournalOfThisVersion) {
    // Filled in on refusal, and compared in full because the wording separates a foreign file,
    // another version and a bad record.
    std::string why;
    EXPECT_FALSE(journalRecords(GetParam().text, why));
    EXPECT_EQ(why, GetParam().why);
}

const std::string notOurs = "is not an axbridge journal";
const std::string badRecord = "is not an axbridge journal: record 1 cannot be read";

json without(json value, const std::string& key) {
    value.erase(key);
    return value;
}

// Keys must match exactly: one missing or one extra refuses the text, at the top and inside a
// record. Numbers must fit without conversion. The pid 4294967797 is 2^32 + 501, which would
// shrink to the valid pid 501 in 32 bits, and 1.5 would become window 1; either could send the
// recovery to the wrong window. A missing version is reported as another version, "none", and not
// as a foreign file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedText,
    ::testing::Values(
        RefusedCase{"garbage", "{\"format\": \"axbridge journal\", ", notOurs},
        RefusedCase{"empty", "", notOurs}, RefusedCase{"an_array", "[]", notOurs},
        RefusedCase{"another_format", json({{"format", "other"}, {"version", 1}, {"records", json::array()}}).dump(),
                    notOurs},
        RefusedCase{"a_newer_version",
                    json({{"format", "axbridge journal"}, {"version", 2}, {"records", json::array()}}).dump(),
                    "is a journal of another version (2); this axbridge reads version 1"},
        RefusedCase{"no_version", json({{"format", "axbridge journal"}, {"records", json::array()}}).dump(),
                    "is a journal of another version (none); this axbridge reads version 1"},
        RefusedCase{"a_key_more", json({{"format", "axbridge journal"}, {"version", 1}, {"records", json::array()},
                                        {"more", 1}}).dump(),
                    notOurs},
        RefusedCase{"a_record_without_its_title", journal({without(record(), "title")}).dump(), badRecord},
        RefusedCase{"a_record_with_a_key_more", journal({record({{"more", 1}})}).dump(), badRecord},
        RefusedCase{"a_pid_of_zero", journal({record({{"pid", 0}})}).dump(), badRecord},
        RefusedCase{"a_pid_beyond_32_bits", journal({record({{"pid", 4294967797LL}})}).dump(), badRecord},
        RefusedCase{"a_fractional_number", journal({record({{"number", 1.5}})}).dump(), badRecord},
        RefusedCase{"bounds_without_height", journal({record({{"left", without(bounds(1, 2, 3, 4), "height")}})}).dump(),
                    badRecord},
        RefusedCase{"a_string_for_fullscreen", journal({record({{"fullscreen", "yes"}})}).dump(), badRecord}),
    [](const auto& c) { return c.param.name; });

struct RecoveryCase {
    std::string name;
    std::vector<json> records;
    // Changes to the desktop the dead process left: w1 at 10,40 700x500.
    std::function<void(json&)> desktop;
    // For a window left alone this is where the case put it, so the check also shows that nothing
    // was written to it.
    json position;  // w1's after the recovery
    json size;
    bool fullscreen;
    std::vector<std::string> said;  // each line after "journal PATH: "
    AXB_CASE_NAME(RecoveryCase)
};

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

// `back` and `backSize` are the default record's "bounds", and `leftAt` and `leftSize` its "left",
// in the form of window attributes.
const json back = {{"point", {0.0, 25.0}}};
const json backSize = {{"size", {800.0, 600.0}}};
const json leftAt = {{"point", {10.0, 40.0}}};
const json leftSize = {{"size", {700.0, 500.0}}};
const std::string one = R"(window 1 of com.apple.Terminal (pid 501, "one"): )";
// The keys are in alphabetical order because the JSON library sorts them, and whole numbers show
// ".0" because the bounds are doubles.
const std::string putBack = one + R"(put back at {"height":600.0,"width":800.0,"x":0.0,"y":25.0})";

TEST_P(Recovery, PutsBackOnlyWindowsStillWhereTheyWereLeft) {
    json scenario = desk();
    // Puts the window where the fit left it. This has to come before the case's own change, which
    // may overwrite it.
    scenario["elements"]["w1"]["attrs"]["AXPosition"] = leftAt;
    scenario["elements"]["w1"]["attrs"]["AXSize"] = leftSize;
    // An empty function stands for no change, and calling it would throw.
    if (GetParam().desktop) GetParam().desktop(scenario);
    test::SimWorld world(scenario);
    const test::TempFolder folder;
    world.state().journal = folder / "journal";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // recovery starts. The text is also passed in directly; the file is there so that its removal
    // can be checked.
    std::ofstream(world.state().journal) << journal(GetParam().records).dump();
    std::vector<std::string> said;
    std::optional<std::string> refused;
    // No listing was made in this world, so the recovery has to find windows by what the records
    // say, not by ids.
    world.context().port.recoveryScope([&] {
        refused = recoverJournal(world.context(), journal(GetParam().records).dump(),
                                 [&](const std::string& line) { said.push_back(line); });
    });
    // No refusal means the text was accepted as a journal; windows left alone are reported by
    // lines only.
    EXPECT_EQ(refused, std::nullopt);
    std::vector<std::string> expected;
    for (const auto& line : GetParam().said) expected.push_back("journal " + world.state().journal + ": " + line);
    EXPECT_EQ(said, expected);
    EXPECT_EQ(world.attrs("w1")["AXPosition"], GetParam().position);
    EXPECT_EQ(world.attrs("w1")["AXSize"], GetParam().size);
    EXPECT_EQ(world.attrs("w1")["AXFullScreen"], GetParam().fullscreen);
    // Holds for the cases that leave a window alone too, so a record gets one attempt and is not
    // tried again by a later process.
    EXPECT_TRUE(folder.names().empty()) << "the journal is removed";
}

const auto at = [](json position, json size) {
    // Captures by value because `position` and `size` end when `at` returns, long before the test
    // calls the result.
    return [=](json& s) {
        s["elements"]["w1"]["attrs"]["AXPosition"] = position;
        s["elements"]["w1"]["attrs"]["AXSize"] = size;
    };
};

// A window is touched only if application, pid, number, title and place all still fit the record.
// In `killed_after_the_size_was_written` it stands at 0,25, matching "left", with 700x500,
// matching "toward", so it is put back. When w1 has closed, w2 becomes window 1 and only its title
// shows the difference. A window in full screen counts as moved; one that was fitted from full
// screen gets its bounds and then full screen again. For two records of one window the first wins,
// so the later bounds, 10,40 700x500, are not applied.
INSTANTIATE_TEST_SUITE_P(
    Cases, Recovery,
    ::testing::Values(
        RecoveryCase{"where_it_was_left", {record()}, nullptr, back, backSize, false, {putBack}},
        RecoveryCase{"within_a_point", {record()}, at({{"point", {10.8, 39.1}}}, {{"size", {700.9, 500}}}), back,
                     backSize, false, {putBack}},
        RecoveryCase{"moved_by_the_user",
                     {record()},
                     at({{"point", {300, 300}}}, leftSize),
                     {{"point", {300.0, 300.0}}},
                     leftSize,
                     false,
                     {one + R"(left alone: moved since, now at {"height":500.0,"width":700.0,"x":300.0,"y":300.0})"}},
        RecoveryCase{"killed_after_the_size_was_written",
                     {record({{"left", bounds(0, 25, 800, 600)}, {"toward", bounds(10, 40, 700, 500)}})},
                     at(back, leftSize), back, backSize, false, {putBack}},
        RecoveryCase{"killed_before_any_write",
                     {record({{"left", bounds(0, 25, 800, 600)}, {"toward", bounds(10, 40, 700, 500)}})},
                     at(back, backSize), back, backSize, false, {putBack}},
        RecoveryCase{"closed_and_another_window_is_first",
                     {record()},
                     [](json& s) { s["elements"]["app"]["attrs"]["AXWindows"] = {{"elements", {"w2"}}}; },
                     leftAt,
                     leftSize,
                     false,
                     {one + "left alone: it closed (window 1 has another title)"}},
        RecoveryCase{"closed_as_the_last_window", {record({{"number", 3}})}, nullptr, leftAt, leftSize, false,
                     {R"(window 3 of com.apple.Terminal (pid 501, "one"): left alone: it closed)"}},
        RecoveryCase{"its_application_quit", {record({{"pid", 777}})}, nullptr, leftAt, leftSize, false,
                     {R"(window 1 of com.apple.Terminal (pid 777, "one"): left alone: its application quit)"}},
        RecoveryCase{"another_application_has_the_pid", {record({{"identity", "com.googlecode.iterm2"}})}, nullptr,
                     leftAt, leftSize, false,
                     {R"(window 1 of com.googlecode.iterm2 (pid 501, "one"): left alone: its application quit)"}},
        RecoveryCase{"in_full_screen_now", {record()},
                     [](json& s) { s["elements"]["w1"]["attrs"]["AXFullScreen"] = true; }, leftAt, leftSize, true,
                     {one + "left alone: moved since, now at full screen"}},
        RecoveryCase{"fitted_from_full_screen", {record({{"fullscreen", true}})}, nullptr, back, backSize, true,
                     {putBack + " and into full screen"}},
        RecoveryCase{"recorded_twice", {record(), record({{"bounds", bounds(10, 40, 700, 500)}})}, nullptr, back,
                     backSize, false, {putBack, one + "the same window as an earlier record"}}),
    [](const auto& c) { return c.param.name; });

}  // namespace
}  // namespace axb
