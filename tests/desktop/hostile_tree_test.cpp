// The real axbridge searching AT-SPI applications that are enormous, slow or
// wrong (tests/desktop/atspi_provider.py answers every call by hand), on a
// private Xvfb with openbox.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/desktop_waits.hpp"
#include "support/process.hpp"

namespace axb::test {
namespace {

using nlohmann::json;

// What a search may cost, whatever the tree: its budget and one call timeout,
// with room for a loaded machine.
constexpr double searchBound = 0.6 + 1.0 + 0.5;

// The default sends standard error to a file, so a chatty program cannot fill a pipe; only
// AStandardErrorNobodyReadsNeverStopsTheSearches passes false for axbridge.
std::unique_ptr<Process> start(const std::vector<std::string>& argv, bool errorsToFile = true) {
    ProcessOptions options;
    options.errorsToFile = errorsToFile;
    return std::make_unique<Process>(argv, options);
}

// An answer with the wall-clock time from just before its request was written until the reply was
// parsed.
struct Search {
    json answer;
    double seconds = 0;
};

// Xvfb and openbox serve a whole suite, while each test gets its own provider and axbridge from
// startProvider. The suites derived from this class share the same two static pointers, so one
// suite's tear-down must empty them before the next one's set-up fills them.
class HostileTree : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // With -displayfd 1 Xvfb picks a free display number itself and writes it on standard
        // output once it is ready, so this one line gives both the number and the moment to go on.
        server = start({"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        const auto number = awaitLine(*server, deadline());
        ASSERT_TRUE(number) << "Xvfb gave no display number (waited at most " << deadline() << " s)\n"
                            << report(*server);
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        // Needs DISPLAY set first, since openbox inherits it and awaitManaged looks at that
        // display. Asking for 0 windows waits only for EWMH support.
        windowManager = start({"openbox"});
        const std::string up = awaitManaged(0, {{"", windowManager.get()}}, deadline());
        ASSERT_TRUE(up.empty()) << up;
    }

    static void TearDownTestSuite() {
        // The window manager ends before the server it is a client of. Either pointer may be null
        // when the set-up stopped early.
        for (auto* process : {&windowManager, &server}) {
            if (!*process) continue;
            (*process)->signal(SIGTERM);
            (*process)->waitAtMost(5);
            process->reset();
        }
        ::unsetenv("DISPLAY");
    }

protected:
    // The provider's window "provider", managed, its application registered;
    // then axbridge, with its standard error to a file or a pipe nobody reads.
    void startProvider(std::vector<std::string> args, bool errorsToFile = true) {
        ASSERT_TRUE(server) << "no private X server";
        // Tests pass only the provider's own options: {"--children", "20"} becomes the
        // interpreter, the script, --title provider --children 20.
        args.insert(args.begin(), {GTK_PYTHON, ATSPI_PROVIDER, "--title", "provider"});
        provider = start(args);
        // An empty optional compares unequal to "ready", so silence fails here just as a wrong
        // line does.
        ASSERT_EQ(awaitLine(*provider, deadline()), "ready") << report(*provider);
        const std::string up = awaitManaged(1, {{"", windowManager.get()}, {"provider", provider.get()}}, deadline());
        ASSERT_TRUE(up.empty()) << up;
        bridge = start({AXBRIDGE}, errorsToFile);
        // The window manager puts a managed window into its stacking order in its own time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline());
        json list;
        // The time is checked between calls only, and each call may itself wait up to a deadline.
        // An empty answer does no harm: the missing keys become null, and iterating null yields no
        // windows.
        while (window.is_null() && std::chrono::steady_clock::now() < end) {
            list = call({{"action", "list"}});
            for (const json& w : list["data"]["windows"])
                if (w["title"] == "provider") window = w["id"];
        }
        ASSERT_FALSE(window.is_null()) << "axbridge did not list the window \"provider\" within " << deadline()
                                       << " s: " << list;
    }

    // Takes the request by value to stamp the next id on it, counting from 1. On failure it
    // returns an empty object, never null, so callers can use value() with a default; a failed
    // write records no failure here and shows in the caller's checks.
    json call(json request) {
        request["id"] = ++id;
        if (!bridge->write(request.dump() + "\n")) return json::object();
        const auto line = bridge->readLineWithin(deadline());
        if (!line) ADD_FAILURE() << "no answer to " << request << " within " << deadline() << " s\n" << report(*bridge);
        return line ? json::parse(*line) : json::object();
    }

    // Kept apart from locate() so that a test can write the request without waiting for its
    // answer.
    static json locateRequest(const json& window) {
        return {{"action", "locate"}, {"window", window}, {"roles", {"AXButton"}}, {"needles", {"button 3"}}};
    }

    // By now axbridge has answered at least one list request in startProvider, so its start-up is
    // not part of the measured time.
    Search locate() {
        const auto begin = std::chrono::steady_clock::now();
        json answer = call(locateRequest(window));
        return {answer, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count()};
    }

    // Sends the provider a command and waits until it has carried it out.
    void tell(const std::string& command) {
        ASSERT_TRUE(provider->write(command + "\n"));
        ASSERT_EQ(awaitLine(*provider, deadline()), "done") << report(*provider);
    }

    static inline std::unique_ptr<Process> server;
    static inline std::unique_ptr<Process> windowManager;
    // Members are destroyed in reverse order, so axbridge goes before the provider it may still be
    // searching.
    std::unique_ptr<Process> provider;
    std::unique_ptr<Process> bridge;
    // Null until startProvider finds the provider's window in a list; its id goes into each locate
    // request.
    json window;
    std::int64_t id = 0;
};

TEST_F(HostileTree, AProvidersButtonsAreFoundAndItsTreeSearchedWhole) {
    startProvider({"--children", "20"});
    // A failed ASSERT inside startProvider returns from that function only, so the test has to
    // stop itself.
    if (HasFatalFailure()) return;
    const Search search = locate();
    // Must be fatal: search is const, and reading a missing key of a const json is undefined.
    ASSERT_EQ(search.answer.value("ok", false), true) << search.answer;
    // The 20 children and the frame that holds them.
    EXPECT_EQ(search.answer["data"]["nodes"], 21);
    EXPECT_EQ(search.answer["data"]["complete"], true);
    ASSERT_EQ(search.answer["data"]["candidates"].size(), 1u) << search.answer;
    EXPECT_EQ(search.answer["data"]["candidates"][0]["kind"], "exact");
}

struct Tree {
    // Becomes the end of the test's name through PrintTo and PrintToStringParamName, so it must be
    // unique and hold only letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    friend void PrintTo(const Tree& tree, std::ostream* os) { *os << tree.name; }
};

class HostileTrees : public HostileTree, public ::testing::WithParamInterface<Tree> {};

// Every loop of a search (children, frames) keeps to the budget; what it cut
// short is not complete.
TEST_P(HostileTrees, LocateAnswersWithinItsBudgetAndOneTimeout) {
    startProvider(GetParam().args);
    if (HasFatalFailure()) return;
    const Search search = locate();
    ASSERT_EQ(search.answer.value("ok", false), true) << search.answer;
    EXPECT_GE(search.answer["data"]["nodes"], 1);
    EXPECT_EQ(search.answer["data"]["complete"], false) << search.answer;
    // The bound is 0.6 + 1.0 + 0.5 = 2.1 seconds.
    EXPECT_LT(search.seconds, searchBound);
    EXPECT_EQ(call({{"action", "status"}}).value("ok", false), true) << "the session goes on";
}

// Waiting for each child in turn would take 30 × 0.3 = 9 s or 50 × 0.85 = 42.5 s, far past the
// bound. The claimed counts exceed the 10 children there are; 2147483647 is the largest signed
// 32-bit number.
INSTANTIATE_TEST_SUITE_P(
    Bound, HostileTrees,
    ::testing::Values(Tree{"TwentyThousandChildren", {"--children", "20000"}},
                      Tree{"AChildCountClaimingAHundredThousand", {"--children", "10", "--claim", "100000"}},
                      Tree{"AChildCountClaimingTheMostThereCanBe", {"--children", "10", "--claim", "2147483647"}},
                      Tree{"ThirtyChildrenAnsweringInAThirdOfASecond", {"--children", "30", "--delay", "300"}},
                      Tree{"FiftyChildrenAnsweringIn850Milliseconds", {"--children", "50", "--delay", "850"}},
                      Tree{"TwoThousandFrames", {"--frames", "2000"}}),
    ::testing::PrintToStringParamName());

TEST_F(HostileTree, LocateKeepsItsBudgetWhileTakingInPendingEvents) {
    startProvider({"--children", "20"});
    if (HasFatalFailure()) return;
    // This first search has to be complete, so that the frame is known before its name changes are
    // sent. The defaults turn an answer without data into a plain failure.
    ASSERT_EQ(locate().answer.value("data", json::object()).value("complete", false), true);
    // Name changes of the frame the search now knows, waiting on the bus.
    tell("flood 200000");
    const Search search = locate();
    ASSERT_EQ(search.answer.value("ok", false), true) << search.answer;
    EXPECT_LT(search.seconds, searchBound);
    // One node means that the search reached the frame and no child, which must not pass for a
    // whole tree. With more nodes either value of complete is accepted.
    if (search.answer["data"]["nodes"] == 1) {
        EXPECT_EQ(search.answer["data"]["complete"], false) << "the search did not get past the events: " << search.answer;
    }
}

// How the host ends the session while a search waits on a slow application.
struct Ending {
    const char* name;
    // True sends SIGTERM, false closes axbridge's standard input.
    bool stopSignal;
    friend void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }
};

class EndingDuringASearch : public HostileTree, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingDuringASearch, TheSearchIsAnsweredAndTheSessionEndsWithinTheBudgetAndOneTimeout) {
    startProvider({"--children", "50", "--delay", "850"});
    if (HasFatalFailure()) return;
    // Written directly, since locate() would block until the answer and leave no moment to end the
    // session during the search.
    ASSERT_TRUE(bridge->write(json(locateRequest(window)).dump() + "\n"));
    // The search has read the window's frame and waits for its first child.
    ASSERT_EQ(awaitLine(*provider, deadline()), "asked") << report(*provider);
    if (GetParam().stopSignal) {
        bridge->signal(SIGTERM);
    } else {
        bridge->closeInput();
    }
    double elapsed = 0;
    const auto exit = bridge->waitAtMost(deadline(), &elapsed);
    EXPECT_EQ(exit.status, 0) << exit.errors;
    EXPECT_LT(elapsed, searchBound);
    // The answer was written before the exit and still waits in the pipe, so it can be read
    // afterwards.
    const auto line = bridge->readLine();
    ASSERT_TRUE(line) << "the search being handled is answered";
    const json answer = json::parse(*line);
    EXPECT_EQ(answer["ok"], true) << answer;
    EXPECT_EQ(answer["data"]["complete"], false) << answer;
}

INSTANTIATE_TEST_SUITE_P(Host, EndingDuringASearch,
                         ::testing::Values(Ending{"StopSignal", true}, Ending{"EndOfInput", false}),
                         ::testing::PrintToStringParamName());

TEST_F(HostileTree, AStandardErrorNobodyReadsNeverStopsTheSearches) {
    // libatspi warns of every child answered with the wrong signature.
    startProvider({"--children", "3000", "--wrong-signature"}, false);
    if (HasFatalFailure()) return;
    // The second search shows that the first left axbridge able to answer, and gives the warning
    // another chance to be repeated.
    for (int i = 0; i < 2; ++i) {
        const Search search = locate();
        EXPECT_EQ(search.answer.value("ok", false), true) << "search " << i << ": " << search.answer;
    }
    bridge->closeInput();
    const auto exit = bridge->waitAtMost(deadline());
    EXPECT_EQ(exit.status, 0);
    const std::string warning = "strange signature";
    const auto first = exit.errors.find(warning);
    ASSERT_NE(first, std::string::npos) << exit.errors;
    // Searching from first + 1 skips the occurrence already found, so any hit is a second warning.
    EXPECT_EQ(exit.errors.find(warning, first + 1), std::string::npos) << "said once:\n" << exit.errors;
}

}  // namespace
}  // namespace axb::test
