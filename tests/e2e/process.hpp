#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace axb::test {

// A child process with pipes on its standard streams, driven as a host would.
class Process {
public:
    explicit Process(const std::vector<std::string>& argv);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool write(std::string_view bytes);
    // One line of standard output without its line feed; nothing at its end.
    std::optional<std::string> readLine();
    void closeInput();
    void closeOutput();
    void signal(int number);

    struct Exit {
        int status = -1;     // exit status, or -1 when killed by a signal
        std::string errors;  // everything written to standard error
    };
    Exit wait();

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string buffer_;
};

// A scenario written to a temporary file for the child to read.
class TempFile {
public:
    explicit TempFile(const std::string& content = "");
    ~TempFile();
    const std::string& path() const { return path_; }
    std::string read() const;

private:
    std::string path_;
};

// Runs axbridge-sim on a scenario with the given input; its output lines,
// exit and (when asked) final state.
struct SimRun {
    std::vector<std::string> lines;
    Process::Exit exit;
    nlohmann::json final;
    std::vector<nlohmann::json> trace;
};
SimRun runSim(const nlohmann::json& scenario, const std::string& input);

}  // namespace axb::test
