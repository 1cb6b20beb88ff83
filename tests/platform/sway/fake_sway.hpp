#pragma once

// A sway IPC socket of the tests' own: it reads i3-ipc messages and writes
// whatever its handler says, in whatever pieces, or nothing at all.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace axb::test {

struct FakeAnswer {
    enum class Kind { bytes, stall, hangUp } kind = Kind::bytes;
    std::string bytes;        // written as they are, `piece` bytes at a time
    std::size_t piece = 0;    // 0: at once
    bool thenHangUp = false;  // the connection ends after the bytes
};

// A well-formed reply of the type asked for.
FakeAnswer reply(std::uint32_t type, const std::string& payload);

class FakeSway {
public:
    using Handler = std::function<FakeAnswer(std::uint32_t type, const std::string& payload)>;
    explicit FakeSway(Handler handler);
    ~FakeSway();
    FakeSway(const FakeSway&) = delete;
    FakeSway& operator=(const FakeSway&) = delete;

    const std::string& path() const { return path_; }
    // The payloads of the messages it read, of every connection, in order.
    std::vector<std::string> received() const;
    std::size_t connections() const { return connections_; }

private:
    void serve();
    // Until the client leaves, the test ends or the handler hangs up.
    void serveConnection(int fd);

    TempFolder folder_;
    std::string path_;
    Handler handler_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<std::string> received_;
    std::atomic<std::size_t> connections_{0};
    std::thread thread_;
};

}  // namespace axb::test
