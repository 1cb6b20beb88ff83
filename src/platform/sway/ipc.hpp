#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace axb::sway {

// The message types of sway's IPC that the backend sends.
enum class MessageType : std::uint32_t {
    runCommand = 0,
    getWorkspaces = 1,
    subscribe = 2,
    getOutputs = 3,
    getTree = 4,
    getVersion = 7,
};

// The i3-ipc wire format: the magic, the payload's length and the message
// type (32 bits each, in the host's byte order), then the JSON payload.
inline constexpr std::string_view magic = "i3-ipc";
inline constexpr std::size_t headerSize = 14;
// A reply longer than this is no reply of sway's: a tree of thousands of
// windows stays far below it.
inline constexpr std::uint32_t maximumPayload = 64u << 20;
// Events carry this bit in their type.
inline constexpr std::uint32_t eventBit = 0x80000000u;

std::string encodeMessage(std::uint32_t type, std::string_view payload);

struct Header {
    std::uint32_t length = 0;
    std::uint32_t type = 0;
};

// The header at the start of `bytes` (at least headerSize of them); nullopt
// when it is not one of the wire format or announces a payload too long.
std::optional<Header> decodeHeader(std::string_view bytes);

// How a call ended: its reply, a failure (no socket, a closed connection, a
// reply that is not one), or no reply before the deadline.
enum class Outcome { answered, failed, timedOut };

struct Reply {
    Outcome outcome = Outcome::failed;
    nlohmann::json body;  // the parsed payload when answered
};

// One connection to sway's IPC socket, made on first use. Every call waits
// for its reply at most the deadline; after a call that did not get its
// reply the connection is closed (a late reply would answer the next call)
// and the next call connects again.
class Ipc {
public:
    Ipc(std::string path, double deadlineSeconds);
    ~Ipc();
    Ipc(const Ipc&) = delete;
    Ipc& operator=(const Ipc&) = delete;

    Reply call(MessageType type, std::string_view payload = {});

    // Whether the connection is open and sway has not hung up, asked of the
    // socket alone: no round trip.
    bool open() const;

    const std::string& path() const { return path_; }

private:
    bool connect();
    void close();

    std::string path_;
    double deadline_;
    int fd_ = -1;
};

// Where sway's IPC socket is: `swaysock` (the SWAYSOCK variable) when set,
// else a `sway-ipc.<uid>.<pid>.sock` in `runtimeDir` (XDG_RUNTIME_DIR) whose
// sway still runs, the newest of them. Nullopt when there is none: no sway
// session.
std::optional<std::string> socketPath(const char* swaysock, const char* runtimeDir);

}  // namespace axb::sway
