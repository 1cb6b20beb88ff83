#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/snapshot.hpp"

namespace axb::cli {

// One option of a command line, made by one of the functions below.
struct Option {
    enum class Form {
        flag,    // stands alone
        value,   // takes the argument after it, whatever that is
        ending,  // stands alone and leaves the arguments after it unread (help, version)
    };
    std::string_view name;
    Form form = Form::flag;
    // Takes the value ("" for the other forms); a reason when it refuses it.
    std::function<std::optional<std::string>(std::string_view value)> take;
};

Option flag(std::string_view name, std::function<void()> given);
Option ending(std::string_view name, std::function<void()> given);
// An option whose value is a path, or any text taken as it is.
Option path(std::string_view name, std::string& into);
Option path(std::string_view name, std::optional<std::string>& into);
// An option whose value `take` checks: a reason when it refuses it.
Option checked(std::string_view name, std::function<std::optional<std::string>(std::string_view value)> take);

// Why a command line was refused: an argument that no option and no operand
// takes (`argument` alone), or the value `argument` of `option`, for `reason`.
struct Refusal {
    std::string argument;
    std::string option;
    std::string reason;
};

// Reads the arguments (those after the program's name) in order. An option
// whose value is missing counts as no option; an argument that is no option
// goes to `operand`, which refuses it by answering false.
std::optional<Refusal> readArguments(std::span<char* const> arguments, const std::vector<Option>& options,
                                     const std::function<bool(std::string_view)>& operand = {});

// "--snapshot", "--redact" and "--max-elements N", the same in both entry points.
struct SnapshotArguments {
    bool requested = false;
    SnapshotOptions options;
    // The first of the options that mean something only with "--snapshot".
    std::string_view firstModifier;
};
std::vector<Option> snapshotOptions(SnapshotArguments& into);

// "--journal PATH" and "--recover PATH", the same in both entry points: one
// of them at most, with a path that is not empty.
struct JournalArguments {
    std::string journal;
    std::string recovering;
    bool given() const { return !journal.empty() || !recovering.empty(); }
};
std::vector<Option> journalOptions(JournalArguments& into);

// The value of "--max-elements": a whole number from 1 up.
std::optional<std::size_t> elementCount(std::string_view text);

}  // namespace axb::cli
