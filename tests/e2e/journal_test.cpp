// Windows come back when axbridge is killed: one simulator fits windows with a
// journal and dies by SIGKILL; a second one, on the desktop as the first left
// it, recovers from the journal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/process.hpp"
#include "support/sim_fixture.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

// The keys are those of a fit request's "bounds" and of a journal record's "bounds" and "left", so
// one value can be sent, written into a journal and compared with what comes back.
json bounds(double x, double y, double width, double height) {
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

// Takes its attributes by value and returns the changed copy. The title matters because the
// recovery messages on standard error quote it.
json titled(json attrs, const std::string& title) {
    attrs["AXTitle"] = title;
    return attrs;
}

// Terminal (501) with "one" at 0,25 800x600 and "two" at 900,25 500x400.
json desk() {
    return oneApp({{"w1", titled(window(0, 25, 800, 600), "one")}, {"w2", titled(window(900, 25, 500, 400), "two")}});
}

// Rewrites a window's frame in a scenario before a simulator starts. Two simulators share no
// desktop, so a test stages here what an earlier one left behind or what the user moved since.
void place(json& scenario, const std::string& element, const json& to) {
    scenario["elements"][element]["attrs"]["AXPosition"] = {{"point", {to["x"], to["y"]}}};
    scenario["elements"][element]["attrs"]["AXSize"] = {{"size", {to["width"], to["height"]}}};
}

// The inverse of place(): reads the position and size of an element from the state written by
// --final and gives them in the shape of bounds(), ready to compare with the constants below.
json frameOf(const json& final, const std::string& element) {
    const json& attrs = final["elements"][element]["attrs"];
    return bounds(attrs["AXPosition"]["point"][0], attrs["AXPosition"]["point"][1], attrs["AXSize"]["size"][0],
                  attrs["AXSize"]["size"][1]);
}

// These two repeat the frames in desk() and have to change with them; they are what a recovered
// window must return to.
const json firstOne = bounds(0, 25, 800, 600);
const json firstTwo = bounds(900, 25, 500, 400);
const json fitOne = bounds(10, 40, 700, 500);
const json fitTwo = bounds(720, 40, 700, 500);

// The session of the first simulator: a listing and a fit of each window.
std::vector<std::string> session() {
    // Both ids can be written down before the listing is answered because the same scenario gives
    // the same ids on every run. They belong to desk() as it stands: another order of windows
    // there would send the fits to the wrong ones.
    const std::string one = firstListedId;
    const std::string two = "3A5FB794-E791-4910-8980-302837A09A1B";
    return {json({{"id", 1}, {"action", "list"}}).dump() + "\n",
            json({{"id", 2}, {"action", "fit"}, {"window", one}, {"bounds", fitOne}}).dump() + "\n",
            json({{"id", 3}, {"action", "fit"}, {"window", two}, {"bounds", fitTwo}}).dump() + "\n"};
}

// The bytes of a regular file; nothing of anything else.
std::string contentOf(const std::string& path) {
    struct stat found {};
    // stat() follows a symbolic link, so a link to a regular file gives the bytes of its target. A
    // folder or a missing path gives an empty string, which lets the refusal test compare before
    // and after for each kind of thing at the path.
    if (::stat(path.c_str(), &found) != 0 || !S_ISREG(found.st_mode)) return "";
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Dropping blank lines is needed for HeldTrace, which pads its FIFO with line feeds: what remains
// after the split is just the lines the simulator traced.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(JournalProcess, AKilledSessionsWindowsComeBackInTheNextOneAndTheOneTheUserMovedStays) {
    const TempFolder folder;
    const std::string journal = folder / "journal";
    const TempFile scenario(desk().dump());
    Process first({AXBRIDGE_SIM, scenario.path(), "--journal", journal});
    // Each answer is read before the next request goes out, so both fits are complete and
    // journaled when the kill comes.
    for (const std::string& line : session()) {
        ASSERT_TRUE(first.write(line));
        const auto answer = first.readLine();
        ASSERT_TRUE(answer);
        ASSERT_EQ(json::parse(*answer)["ok"], true) << *answer;
    }
    // SIGKILL cannot be caught, so the simulator has no chance to put windows back or to remove
    // its journal on the way out.
    first.signal(SIGKILL);
    EXPECT_EQ(first.wait().status, -1) << "killed";
    const json written = json::parse(contentOf(journal));
    ASSERT_EQ(written["records"].size(), 2u) << written;
    // "left" is the frame the fit left the window in. Recovery compares it with the present frame
    // to tell a window that may be put back from one the user has moved since.
    EXPECT_EQ(written["records"][1]["left"], fitTwo);
    struct stat found {};
    ASSERT_EQ(::stat(journal.c_str(), &found), 0);
    // The mask keeps the setuid, setgid and sticky bits along with the permissions, so the check
    // fails if one of those is set too.
    EXPECT_EQ(found.st_mode & 07777, 0600u);

    // The desktop as the first simulator left it, but the user moved "two" since.
    json second = desk();
    // "one" stands exactly at its recorded "left", so it goes back to 0,25 800x600. "two" was left
    // at 720,40 700x500 but now stands at 300,300 600x400, so recovery must not touch it.
    place(second, "w1", fitOne);
    place(second, "w2", bounds(300, 300, 600, 400));
    const TempFile secondScenario(second.dump());
    const TempFile final;
    Process process({AXBRIDGE_SIM, secondScenario.path(), "--journal", journal, "--final", final.path()});
    ASSERT_TRUE(process.write(json({{"id", 1}, {"action", "status"}}).dump() + "\n"));
    const auto answer = process.readLine();
    ASSERT_TRUE(answer) << "the session goes on after the recovery";
    EXPECT_EQ(json::parse(*answer)["ok"], true);
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    const std::string head = "axbridge: journal " + journal + ": window ";
    // The whole of standard error is compared, so an additional line would fail the test as well.
    // Windows are numbered in the message, and the frames print as 600.0 because they are doubles.
    EXPECT_EQ(exit.errors, head + R"(1 of com.apple.Terminal (pid 501, "one"): put back at )" +
                               R"({"height":600.0,"width":800.0,"x":0.0,"y":25.0})" "\n" +
                               head + R"(2 of com.apple.Terminal (pid 501, "two"): left alone: moved since, now at )" +
                               R"({"height":400.0,"width":600.0,"x":300.0,"y":300.0})" "\n");
    const json state = json::parse(final.read());
    EXPECT_EQ(frameOf(state, "w1"), firstOne);
    EXPECT_EQ(frameOf(state, "w2"), bounds(300, 300, 600, 400));
    EXPECT_TRUE(folder.names().empty()) << "the journal is gone once recovered";
}

// A journal that would put "one" back, were it read.
std::string goodJournal() {
    // "left" is fitOne, so this journal has an effect only on a scenario where place() has put w1
    // at fitOne; the tests that use it do that first. The format and version are what the refusal
    // cases below vary.
    return json({{"format", "axbridge journal"},
                 {"version", 1},
                 {"records",
                  {{{"identity", "com.apple.Terminal"},
                    {"pid", 501},
                    {"number", 1},
                    {"title", "one"},
                    {"bounds", firstOne},
                    {"fullscreen", false},
                    {"left", fitOne}}}}})
        .dump();
}

TEST(JournalProcess, RecoverDoesOnlyThatAndExits) {
    const TempFolder folder;
    const std::string journal = folder / "journal";
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the simulator starts.
    std::ofstream(journal) << goodJournal();
    json scenario = desk();
    place(scenario, "w1", fitOne);
    const TempFile file(scenario.dump());
    const TempFile final;
    Process process({AXBRIDGE_SIM, file.path(), "--recover", journal, "--final", final.path()});
    // The result is not asserted: the simulator may already have exited without reading, and then
    // the write can fail.
    process.write(json({{"id", 1}, {"action", "status"}}).dump() + "\n");
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_FALSE(process.readLine()) << "no request is read";
    // One record gives one line. "two" is on the desktop but not in the journal, so nothing is
    // said about it.
    EXPECT_EQ(linesOf(exit.errors).size(), 1u) << exit.errors;
    EXPECT_EQ(frameOf(json::parse(final.read()), "w1"), firstOne);
    EXPECT_TRUE(folder.names().empty());
}

// A start that is not trusted reads every window as gone: the journal must
// outlive it, and the windows come back once the desktop trusts axbridge.
TEST(JournalProcess, AnUntrustedStartKeepsTheJournalAndRecoversOnceTrusted) {
    const TempFolder folder;
    const std::string journal = folder / "journal";
    const std::string text = goodJournal();
    json scenario = desk();
    place(scenario, "w1", fitOne);
    scenario["trusted"] = false;
    {
        std::ofstream(journal) << text;
        const TempFile file(scenario.dump());
        // No --final here: the exit status, the message and the untouched journal are what this
        // first run has to show.
        Process process({AXBRIDGE_SIM, file.path(), "--recover", journal});
        const auto exit = process.wait();
        EXPECT_EQ(exit.status, 2) << "nothing could be put back";
        EXPECT_NE(exit.errors.find("not trusted yet"), std::string::npos) << exit.errors;
        EXPECT_EQ(contentOf(journal), text) << "the journal is kept as it was";
    }
    // The event takes effect between the two requests below: the first status still answers false
    // and the second answers true, so the same process sees both sides of the change.
    scenario["events"] = json::array({{{"after", 1}, {"trusted", true}}});
    const TempFile file(scenario.dump());
    const TempFile final;
    Process process({AXBRIDGE_SIM, file.path(), "--journal", journal, "--final", final.path()});
    ASSERT_TRUE(process.write(json({{"id", 1}, {"action", "status"}}).dump() + "\n"));
    // A missing answer becomes "{}", whose absent "trusted" reads as null. That is unequal to
    // false, so the assertion fails instead of an empty optional being used.
    ASSERT_EQ(json::parse(process.readLine().value_or("{}"))["data"]["trusted"], false);
    // Checked between the two requests, since the journal may go only after the windows are back.
    EXPECT_EQ(contentOf(journal), text) << "kept while nothing can be put back";
    ASSERT_TRUE(process.write(json({{"id", 2}, {"action", "status"}}).dump() + "\n"));
    ASSERT_EQ(json::parse(process.readLine().value_or("{}"))["data"]["trusted"], true);
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_NE(exit.errors.find("put back at"), std::string::npos) << exit.errors;
    EXPECT_EQ(frameOf(json::parse(final.read()), "w1"), firstOne);
    EXPECT_TRUE(folder.names().empty()) << "recovered, then removed";
}

TEST(JournalProcess, ACleanEndRemovesTheJournalAndAJournalThatCannotBeWrittenStopsTheStart) {
    const TempFolder folder;
    const std::string journal = folder / "journal";
    const TempFile scenario(desk().dump());
    Process process({AXBRIDGE_SIM, scenario.path(), "--journal", journal});
    for (const std::string& line : session()) {
        ASSERT_TRUE(process.write(line));
        ASSERT_TRUE(process.readLine());
    }
    // The folder holds the journal and nothing else while the session runs, so writing it has left
    // no second file beside it.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"journal"});
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.errors, "");
    // At an orderly end the session puts its own windows back, so no journal may remain for a
    // later start to act on.
    EXPECT_TRUE(folder.names().empty());

    // The parent folder is missing, so the journal could not be written later. The start is
    // refused with status 2 before any window can be changed without a record.
    Process nowhere({AXBRIDGE_SIM, scenario.path(), "--journal", folder / "missing/journal"});
    const auto refused = nowhere.wait();
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.errors, "axbridge: journal " + (folder / "missing/journal") + ": cannot be written: its folder " +
                                  (folder / "missing") + " does not exist\n");
}

struct RefusedCase {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores.
    std::string name;
    // Makes what lies at the path; false when this user cannot.
    std::function<bool(const TempFolder&, const std::string& path)> make;
    // The text expected between the journal's path and "; refused" in the one line on standard
    // error.
    std::string why;
    AXB_CASE_NAME(RefusedCase)
};

class RefusedJournal : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedJournal, StopsTheStartWithOneLineAndIsLeftWhereItIs) {
    const TempFolder folder;
    const std::string journal = folder / "journal";
    if (!GetParam().make(folder, journal)) GTEST_SKIP() << "this user cannot make it";
    struct stat before {};
    // lstat() looks at the link itself and not at its target, so the symbolic link case checks the
    // thing that really lies at the path.
    ASSERT_EQ(::lstat(journal.c_str(), &before), 0);
    const std::string bytes = contentOf(journal);
    json scenario = desk();
    // The window stands where goodJournal() says it was left. Were a refused journal used after
    // all, w1 would move to firstOne and the frame check below would fail.
    place(scenario, "w1", fitOne);
    const TempFile file(scenario.dump());
    const TempFile final;
    Process process({AXBRIDGE_SIM, file.path(), "--journal", journal, "--final", final.path()});
    process.write(json({{"id", 1}, {"action", "status"}}).dump() + "\n");
    const auto exit = process.wait();
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.errors, "axbridge: journal " + journal + ": " + GetParam().why + "; refused\n");
    EXPECT_FALSE(process.readLine()) << "no request is answered";
    EXPECT_EQ(frameOf(json::parse(final.read()), "w1"), fitOne) << "no window is touched";
    struct stat after {};
    ASSERT_EQ(::lstat(journal.c_str(), &after), 0);
    // The same inode shows that the journal was not replaced by a new file with equal content. The
    // mode includes the file type, so a link must still be a link and a folder a folder.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(contentOf(journal), bytes);
}

// Returns true so that it can start an && chain or be the whole result of a case's make function.
bool write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedJournal,
    ::testing::Values(
        RefusedCase{"symbolic_link",
                    [](const TempFolder& folder, const std::string& path) {
                        // The target is a good journal, so the link is the only ground for
                        // refusing it.
                        return write(folder / "elsewhere", goodJournal()) &&
                               ::symlink((folder / "elsewhere").c_str(), path.c_str()) == 0;
                    },
                    "is a symbolic link"},
        RefusedCase{"other_owner",
                    [](const TempFolder&, const std::string& path) {
                        // Only root can give a file away.
                        return write(path, goodJournal()) && ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
                    },
                    "belongs to another user"},
        RefusedCase{"folder", [](const TempFolder&, const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; },
                    "is not a regular file"},
        RefusedCase{"garbage", [](const TempFolder&, const std::string& path) { return write(path, "\x01garbage{"); },
                    "is not an axbridge journal"},
        RefusedCase{"a_newer_version",
                    [](const TempFolder&, const std::string& path) {
                        // Only the version differs from a journal that would be accepted, so the
                        // refusal can come from nothing else.
                        json newer = json::parse(goodJournal());
                        newer["version"] = 2;
                        return write(path, newer.dump());
                    },
                    "is a journal of another version (2); this axbridge reads version 1"}),
    [](const auto& c) { return c.param.name; });

#if defined(F_SETPIPE_SZ)
// A second simulator on `scenario` with the journal, its input closed at once.
struct Recovered {
    Process::Exit exit;
    json final;
};

Recovered recoverOn(const json& scenario, const std::string& journal) {
    const TempFile file(scenario.dump());
    const TempFile final;
    Process process({AXBRIDGE_SIM, file.path(), "--journal", journal, "--final", final.path()});
    Recovered out;
    out.exit = process.wait();
    // Read after the wait, when the simulator has finished with the file.
    out.final = json::parse(final.read());
    return out;
}

// The trace behind a FIFO of one page that the test fills itself, so that the
// simulator stops in the very trace line the test chooses: a line that does
// not fit waits until the test reads the whole page.
class HeldTrace {
public:
    HeldTrace() : path_(folder_ / "trace") {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
        // The read end is opened first: a non-blocking open for writing fails while a FIFO has no
        // reader, and a blocking open of either end would wait for the other. With both ends held
        // here, the simulator can open the trace without waiting. O_CLOEXEC keeps these
        // descriptors out of the programs the test starts.
        read_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        write_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (read_ < 0 || write_ < 0) throw std::runtime_error("open fifo");
        ::fcntl(read_, F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE)));
        // Asked back from the kernel, which may round the requested size up. The arithmetic in
        // leaveRoom() needs the true figure.
        capacity_ = static_cast<std::size_t>(::fcntl(read_, F_GETPIPE_SZ));
    }
    ~HeldTrace() {
        ::close(read_);
        ::close(write_);
    }
    const std::string& path() const { return path_; }
    std::size_t capacity() const { return capacity_; }

    // Everything it holds now.
    std::string drain() {
        std::string text;
        char chunk[4096];
        // The loop ends when the FIFO is empty: the read end is non-blocking, so read() then
        // returns -1 and does not wait.
        for (ssize_t got; (got = ::read(read_, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
        return text;
    }
    // Fills it with blank lines until only `room` bytes fit.
    bool leaveRoom(std::size_t room) {
        // `room` must not exceed the capacity, or the unsigned subtraction wraps; the test asserts
        // this first. With a capacity of 4096 and a room of 300, 3796 line feeds are written. The
        // FIFO has to be drained beforehand, otherwise the filler does not fit and the result is
        // false.
        const std::string filler(capacity_ - room, '\n');
        return filler.empty() || ::write(write_, filler.data(), filler.size()) == static_cast<ssize_t>(filler.size());
    }
    std::size_t held() const {
        // FIONREAD gives the number of unread bytes without taking them out, so the test can poll
        // it while the simulator writes.
        int bytes = 0;
        ::ioctl(read_, FIONREAD, &bytes);
        return static_cast<std::size_t>(bytes);
    }

private:
    // Declared before path_, which is built from it in the constructor. It is also destroyed after
    // the destructor's body has closed both descriptors.
    TempFolder folder_;
    std::string path_;
    int read_ = -1;
    int write_ = -1;
    std::size_t capacity_ = 0;
};

// Takes the third field of a line such as "1234 (name) S ...", where S means an interruptible
// sleep. Splitting at white space works as long as the program's name has none. Gives '?' when the
// process cannot be read.
char processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state.empty() ? '?' : state[0];
}

// The trace of a whole session, a list of lines for each request.
std::vector<std::vector<std::string>> referenceTrace() {
    const TempFolder folder;
    const TempFile scenario(desk().dump());
    const TempFile trace;
    Process process({AXBRIDGE_SIM, scenario.path(), "--journal", folder / "journal", "--trace", trace.path()});
    for (const std::string& line : session()) {
        process.write(line);
        process.readLine();
    }
    process.wait();
    std::vector<std::vector<std::string>> requests;
    for (const std::string& line : linesOf(trace.read())) {
        const json record = json::parse(line);
        // Whatever is traced from "end" on belongs to no request, so writes recorded there do not
        // count as the session's.
        if (record["call"] == "end") break;
        // A "line" record opens the list of a new request, and the records after it join that
        // list. Anything before the first one is dropped.
        if (record["call"] == "line") requests.emplace_back();
        if (!requests.empty()) requests.back().push_back(line);
    }
    return requests;
}

// The parameter counts window writes from 1, across the requests of the session.
class CrashAtEveryWrite : public ::testing::TestWithParam<int> {};

TEST_P(CrashAtEveryWrite, LeavesAWholeJournalFromWhichEveryWindowComesBackOrStaysWhereTheUserMovedIt) {
    const auto reference = referenceTrace();
    ASSERT_EQ(reference.size(), session().size());
    // Where the `GetParam()`th window write of the session is: its request
    // and its line in that request's trace.
    std::size_t request = 0, at = 0;
    json desktop = desk();
    // On a hit both loops stop with `request` and `at` pointing at the write's line. When a
    // request runs out first, `at` equals its size and the search goes on in the next one, with
    // `writes` carried over.
    for (int writes = 0; request < reference.size(); ++request) {
        for (at = 0; at < reference[request].size(); ++at) {
            const json record = json::parse(reference[request][at]);
            if (record["call"] != "set") continue;
            // Every write up to the one the simulator stops after reaches the desktop.
            desktop["elements"][record["element"].get<std::string>()]["attrs"][record["attr"].get<std::string>()] =
                record["value"];
            if (++writes == GetParam()) break;
        }
        if (at < reference[request].size()) break;
    }
    ASSERT_LT(request, reference.size()) << "the session makes fewer window writes";

    const TempFolder folder;
    const std::string journal = folder / "journal";
    const TempFile scenario(desk().dump());
    HeldTrace trace;
    Process process({AXBRIDGE_SIM, scenario.path(), "--journal", journal, "--trace", trace.path()});
    for (std::size_t r = 0; r < request; ++r) {
        ASSERT_TRUE(process.write(session()[r]));
        ASSERT_TRUE(process.readLineWithin(10)) << "request " << r + 1 << " was not answered";
        // Empties the page after each answered request, so that leaveRoom() later starts from an
        // empty FIFO.
        trace.drain();
    }
    // The page is full once the lines before the write's are in it: the
    // simulator has made the write and waits to trace it.
    std::size_t before = 0;
    // The added 1 is the line feed of each line: lines of 60 and 80 bytes take 142. This relies on
    // both runs tracing the same bytes, which the comparison after the kill confirms.
    for (std::size_t i = 0; i < at; ++i) before += reference[request][i].size() + 1;
    ASSERT_LT(before, trace.capacity());
    ASSERT_TRUE(trace.leaveRoom(before));
    ASSERT_TRUE(process.write(session()[request]));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both conditions are needed. The page is already full just before the simulator makes the
    // write, and a sleeping simulator might merely be waiting for input. Full and asleep together
    // mean that it waits on the trace.
    while ((trace.held() < trace.capacity() || processState(process.pid()) != 'S') &&
           std::chrono::steady_clock::now() < deadline)
        ::sched_yield();
    ASSERT_EQ(trace.held(), trace.capacity()) << "the simulator did not reach the write";
    ASSERT_EQ(processState(process.pid()), 'S') << "the simulator does not wait on its trace";
    process.signal(SIGKILL);
    EXPECT_EQ(process.wait().status, -1);
    // The trace tells where it stopped: right after the lines before the write.
    const std::vector<std::string> traced = linesOf(trace.drain());
    EXPECT_EQ(traced, std::vector<std::string>(reference[request].begin(), reference[request].begin() + at));

    EXPECT_EQ(folder.names(), std::vector<std::string>{"journal"}) << "no temporary file is left";
    const json written = json::parse(contentOf(journal));
    EXPECT_EQ(written["format"], "axbridge journal");
    // Request 0 is the listing, so the index equals the number of fits begun: a stop in the first
    // fit gives one record, a stop in the second gives two.
    EXPECT_EQ(written["records"].size(), request) << "one record for each window whose fit began";

    // The desktop as the simulator left it, and once more with "one" moved by the user.
    const json moved = bounds(1500, 700, 400, 300);
    for (const bool userMovedOne : {false, true}) {
        json left = desktop;
        if (userMovedOne) place(left, "w1", moved);
        // Each round gets its own copy because a recovery removes the journal it has worked
        // through.
        const TempFolder copy;
        std::ofstream(copy / "journal") << contentOf(journal);
        const Recovered recovered = recoverOn(left, copy / "journal");
        EXPECT_EQ(recovered.exit.status, 0) << recovered.exit.errors;
        EXPECT_EQ(linesOf(recovered.exit.errors).size(), request) << recovered.exit.errors;
        EXPECT_EQ(frameOf(recovered.final, "w1"), userMovedOne ? moved : firstOne) << recovered.exit.errors;
        // Holds in every case: either the fit of "two" had not begun and it never moved, or
        // recovery puts it back. The user moves only "one".
        EXPECT_EQ(frameOf(recovered.final, "w2"), firstTwo) << recovered.exit.errors;
    }
}

// The end of the range is excluded, so this runs writes 1 to 6. If the session came to make fewer,
// the test would fail at its check that the write was found.
INSTANTIATE_TEST_SUITE_P(Writes, CrashAtEveryWrite, ::testing::Range(1, 7),
                         [](const auto& c) { return "after_write_" + std::to_string(c.param); });
#endif

}  // namespace
}  // namespace axb::test
