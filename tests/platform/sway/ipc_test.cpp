/*
 * Tests the i3-ipc framing, the Ipc client and the search for sway's socket. The framing tests
 * work on bytes alone; the client tests run against a FakeSway that answers in pieces, stalls or
 * sends a broken reply. After a timeout or a failure the client has to drop its connection and
 * open another at the next call, which the tests see in the fake's connection count. The socket
 * tests build a runtime folder with candidates that differ in one respect each.
 */
#include "platform/sway/ipc.hpp"

#include <cstring>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/sway/fake_sway.hpp"

namespace axb::sway {
namespace {

using test::FakeAnswer;
using test::FakeSway;

// Short, as the test that uses it waits it out in full. Tests that expect another outcome allow 5
// seconds, so that a slow machine does not turn it into a timeout.
constexpr double deadline = 0.05;

std::uint32_t typeOf(MessageType type) { return static_cast<std::uint32_t>(type); }

TEST(SwayWire, AMessageIsTheMagicTheLengthTheTypeAndThePayload) {
    const std::string message = encodeMessage(4, "[1]");
    // The header is six bytes of magic and two 32-bit words, so 14 bytes, and the whole message is
    // 17.
    ASSERT_EQ(message.size(), headerSize + 3);
    EXPECT_EQ(message.substr(0, 6), "i3-ipc");
    const auto header = decodeHeader(message);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->length, 3u);
    EXPECT_EQ(header->type, 4u);
    EXPECT_EQ(message.substr(headerSize), "[1]");
}

TEST(SwayWire, AHeaderThatIsNotOneIsRefused) {
    std::string longOne = encodeMessage(0, "");
    const std::uint32_t tooLong = maximumPayload + 1;
    std::memcpy(longOne.data() + magic.size(), &tooLong, sizeof tooLong);
    // One case per check: five bytes are too few for a header, the second has the full 14 bytes
    // but another magic, and the third is well formed except for a length one above the maximum.
    for (const std::string& bytes : {std::string("i3-ip"), std::string("i4-ipc") + std::string(8, '\0'), longOne})
        EXPECT_FALSE(decodeHeader(bytes)) << bytes.size() << " bytes";
}

TEST(SwayIpc, AReplyInPiecesIsReadWhole) {
    FakeSway sway([](std::uint32_t type, const std::string&) {
        FakeAnswer answer = test::reply(type, R"({"human_readable":"1.7"})");
        // Header and payload both arrive a byte at a time, so a client that takes one recv for a
        // whole message fails here.
        answer.piece = 1;
        return answer;
    });
    Ipc ipc(sway.path(), 5.0);
    const Reply reply = ipc.call(MessageType::getVersion);
    ASSERT_EQ(reply.outcome, Outcome::answered);
    EXPECT_EQ(reply.body["human_readable"], "1.7");
    EXPECT_EQ(ipc.call(MessageType::runCommand, "focus").outcome, Outcome::answered);
    EXPECT_EQ(sway.received(), (std::vector<std::string>{"", "focus"}));
    // Both calls went over one connection: an answered call leaves it open for the next.
    EXPECT_EQ(sway.connections(), 1u);
}

TEST(SwayIpc, AStalledCompositorTimesOutAndTheNextCallConnectsAgain) {
    // Declared before the fake, so that it outlives the thread that runs the handler.
    bool stalled = false;
    FakeSway sway([&](std::uint32_t type, const std::string&) {
        if (!stalled) {
            stalled = true;
            return FakeAnswer{FakeAnswer::Kind::stall, {}, 0};
        }
        return test::reply(type, "{}");
    });
    Ipc ipc(sway.path(), deadline);
    // The fake goes on discarding whatever arrives on this connection, so a client that kept it
    // would time out a second time.
    EXPECT_EQ(ipc.call(MessageType::getTree).outcome, Outcome::timedOut);
    // The fake serves one connection at a time: it answers once the stalled one is gone.
    EXPECT_EQ(ipc.call(MessageType::getTree).outcome, Outcome::answered);
    EXPECT_EQ(sway.connections(), 2u);
}

// One way to answer wrongly: `what` labels the failures, and `answer` builds the reply from the
// type that was asked for.
struct Lie {
    const char* what;
    std::function<FakeAnswer(std::uint32_t type)> answer;
};

TEST(SwayIpc, ALyingCompositorFailsTheCallAndTheNextCallConnectsAgain) {
    const std::vector<Lie> lies{
        {"another magic", [](std::uint32_t type) {
             FakeAnswer answer = test::reply(type, "{}");
             answer.bytes[0] = 'x';
             return answer;
         }},
        {"the reply of another type", [](std::uint32_t) { return test::reply(typeOf(MessageType::getOutputs), "[]"); }},
        {"an event", [](std::uint32_t) { return test::reply(eventBit | 3u, "{}"); }},
        {"a payload too long", [](std::uint32_t type) {
             // No payload follows and the connection stays open, so the client has to refuse on
             // the header alone; waiting for the announced bytes would end in timedOut instead of
             // failed.
             FakeAnswer answer = test::reply(type, "");
             const std::uint32_t length = maximumPayload + 1;
             std::memcpy(answer.bytes.data() + magic.size(), &length, sizeof length);
             return answer;
         }},
        {"a payload cut short", [](std::uint32_t type) {
             // The header announces the 7 bytes of {"a":1} and 5 are sent. Hanging up afterwards
             // makes this a cut stream; with the connection left open it would be a timeout.
             FakeAnswer answer = test::reply(type, R"({"a":1})");
             answer.bytes.resize(answer.bytes.size() - 2);
             answer.thenHangUp = true;
             return answer;
         }},
        {"no JSON", [](std::uint32_t type) { return test::reply(type, "{not json"); }},
        {"nothing, hanging up", [](std::uint32_t) { return FakeAnswer{FakeAnswer::Kind::hangUp, {}, 0}; }},
    };
    for (const Lie& lie : lies) {
        bool lied = false;
        // Lies to the first message and answers the second properly, which shows that the failure
        // does not stick to the Ipc object.
        FakeSway sway([&](std::uint32_t type, const std::string&) {
            if (lied) return test::reply(type, R"({"ok":true})");
            lied = true;
            return lie.answer(type);
        });
        Ipc ipc(sway.path(), 5.0);
        EXPECT_EQ(ipc.call(MessageType::getTree).outcome, Outcome::failed) << lie.what;
        const Reply next = ipc.call(MessageType::getTree);
        ASSERT_EQ(next.outcome, Outcome::answered) << lie.what;
        EXPECT_EQ(next.body["ok"], true) << lie.what;
        EXPECT_EQ(sway.connections(), 2u) << lie.what;
    }
}

TEST(SwayIpc, NoSocketFailsAtOnce) {
    test::TempFolder folder;
    Ipc ipc(folder / "none.sock", 5.0);
    EXPECT_EQ(ipc.call(MessageType::getVersion).outcome, Outcome::failed);
    Ipc unnamed("", 5.0);
    EXPECT_EQ(unnamed.call(MessageType::getVersion).outcome, Outcome::failed);
}

TEST(SwaySocket, SwaysockFirstElseALiveSwaysSocketInTheRuntimeFolder) {
    test::TempFolder runtime;
    FakeSway live([](std::uint32_t type, const std::string&) { return test::reply(type, "{}"); });
    // The pid in the name is the test's own, so it belongs to a living process, and the link leads
    // to a listening socket: this candidate has to be found.
    const std::string mine = runtime / ("sway-ipc.0." + std::to_string(::getpid()) + ".sock");
    ASSERT_EQ(::symlink(live.path().c_str(), mine.c_str()), 0);
    // A socket file of a sway that is gone (no process has pid 0x7fffffff)
    // and a file that is no socket are passed over.
    const std::string gone = runtime / "sway-ipc.0.2147483647.sock";
    // Links to the same working socket, so the pid is the one thing that rules it out. The file
    // below has the pid of a living process, the parent, and is ruled out by not being a socket.
    ASSERT_EQ(::symlink(live.path().c_str(), gone.c_str()), 0);
    std::ofstream(runtime / ("sway-ipc.0." + std::to_string(::getppid()) + ".sock")) << "not a socket";

    // A path given by name wins over the live socket in the folder, and comes back unchanged. An
    // empty one counts as not set, as the next line shows.
    EXPECT_EQ(socketPath("/run/sway.sock", runtime.path().c_str()), "/run/sway.sock");
    EXPECT_EQ(socketPath("", runtime.path().c_str()), mine);
    EXPECT_EQ(socketPath(nullptr, runtime.path().c_str()), mine);
    test::TempFolder empty;
    EXPECT_FALSE(socketPath(nullptr, empty.path().c_str()));
    EXPECT_FALSE(socketPath(nullptr, nullptr));
}

}  // namespace
}  // namespace axb::sway
