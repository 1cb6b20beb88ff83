#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace axb::test {

// How the child's standard streams are set up, for hosts that do it their way.
struct ProcessOptions {
    std::string inputFile;          // standard input from this file instead of a pipe
    bool nonBlockingInput = false;  // the open file of its input pipe is non-blocking
    bool nonBlockingOutput = false;
    int outputPipeSize = 0;         // bytes the output holds; 0: a pipe of the system's default size
    // Descriptors the test process holds (its own runner's among them) stay
    // open in the child, as a host that leaks them would leave them.
    bool inheritDescriptors = false;
    // Standard error to a file instead of a pipe: a long-running child never
    // blocks on a full pipe, and errors() reads it while the child runs.
    bool errorsToFile = false;
};

// A child process with pipes on its standard streams, driven as a host would.
class Process {
public:
    explicit Process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool write(std::string_view bytes);
    // One line of standard output without its line feed; nothing at its end.
    std::optional<std::string> readLine();
    // As readLine(), but nothing either once `seconds` have passed without a whole line.
    std::optional<std::string> readLineWithin(double seconds);
    // Its standard output has come to its end.
    bool outputEnded() const { return outputEnded_; }
    void closeInput();
    void closeOutput();
    void signal(int number);

    struct Exit {
        int status = -1;     // exit status, or -1 when killed by a signal
        std::string errors;  // everything written to standard error
    };
    Exit wait();
    // As wait(), but kills the child once `seconds` have passed without an
    // exit (status -1 then); `elapsed` gets the seconds it took.
    Exit waitAtMost(double seconds, double* elapsed = nullptr);

    int pid() const { return pid_; }
    // The command line it was started with, for messages.
    const std::string& command() const { return command_; }
    // Its exit status once it has exited (-1 when killed by a signal), without
    // reaping it: wait() still gives the exit.
    std::optional<int> exited() const;
    // What it has written to standard error so far (with errorsToFile).
    std::string errors() const;
    // Bytes of output readable at most `limit` at a time, as a slow reader takes them.
    std::optional<std::string> readSome(std::size_t limit);

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string errorPath_;
    std::string command_;
    std::string buffer_;
    bool outputEnded_ = false;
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

// A folder of its own under /tmp, removed with all it holds.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    // The path of a name inside it.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The names it holds, sorted.
    std::vector<std::string> names() const;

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
