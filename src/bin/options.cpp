/*
 * Turns command-line arguments into settings through a list of options, each a name, a form and a
 * function that takes the value. The builders bind those functions to the caller's variables by
 * reference, so the variables must outlive the list. Reading goes left to right and stops at the
 * first refusal or ending option; settings taken before that stay changed.
 */
#include "bin/options.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

namespace axb::cli {

Option flag(std::string_view name, std::function<void()> given) {
    return {name, Option::Form::flag, [given = std::move(given)](std::string_view) -> std::optional<std::string> {
                given();
                return std::nullopt;
            }};
}

Option ending(std::string_view name, std::function<void()> given) {
    Option option = flag(name, std::move(given));
    option.form = Option::Form::ending;
    return option;
}

Option path(std::string_view name, std::string& into) {
    return checked(name, [&into](std::string_view value) -> std::optional<std::string> {
        into = value;
        return std::nullopt;
    });
}

// Unlike the plain string form, this tells an option that was not given from one given an empty
// value.
Option path(std::string_view name, std::optional<std::string>& into) {
    return checked(name, [&into](std::string_view value) -> std::optional<std::string> {
        into = value;
        return std::nullopt;
    });
}

Option checked(std::string_view name, std::function<std::optional<std::string>(std::string_view)> take) {
    return {name, Option::Form::value, std::move(take)};
}

std::optional<Refusal> readArguments(std::span<char* const> arguments, const std::vector<Option>& options,
                                     const std::function<bool(std::string_view)>& operand) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        const auto option = std::find_if(options.begin(), options.end(), [&](const Option& o) {
            // A value option in last place does not match, so a lone "--apps" is offered as an
            // operand and, if not taken, refused as an unknown argument.
            return o.name == argument && (o.form != Option::Form::value || i + 1 < arguments.size());
        });
        if (option == options.end()) {
            if (operand && operand(argument)) continue;
            return Refusal{std::string(argument), {}, {}};
        }
        // The match above guarantees a next argument. It is taken whatever it looks like, so
        // "--apps --redact" reads "--redact" as the path.
        const std::string_view value = option->form == Option::Form::value ? arguments[++i] : "";
        if (auto reason = option->take(value)) return Refusal{std::string(value), std::string(option->name), *reason};
        if (option->form == Option::Form::ending) break;
    }
    return std::nullopt;
}

std::vector<Option> snapshotOptions(SnapshotArguments& into) {
    return {
        flag("--snapshot", [&into] { into.requested = true; }),
        flag("--redact",
             [&into] {
                 into.options.redact = true;
                 // Keeps the first modifier seen, so that the caller can name it when no snapshot
                 // was requested. That is judged after reading, which lets modifiers come before
                 // "--snapshot".
                 if (into.firstModifier.empty()) into.firstModifier = "--redact";
             }),
        checked("--max-elements",
                [&into](std::string_view value) -> std::optional<std::string> {
                    const auto count = elementCount(value);
                    if (!count) return "is not a whole number from 1 up";
                    into.options.maxElements = *count;
                    if (into.firstModifier.empty()) into.firstModifier = "--max-elements";
                    return std::nullopt;
                }),
    };
}

std::vector<Option> journalOptions(JournalArguments& into) {
    // Makes the same check for both fields. An empty path is refused because the callers read an
    // empty field as "not asked for".
    const auto setting = [&into](std::string JournalArguments::*field) {
        return [&into, field](std::string_view value) -> std::optional<std::string> {
            if (value.empty()) return "is not a path";
            if (into.given()) return "comes after another journal option";
            into.*field = value;
            return std::nullopt;
        };
    };
    return {checked("--journal", setting(&JournalArguments::journal)),
            checked("--recover", setting(&JournalArguments::recovering))};
}

std::optional<std::size_t> elementCount(std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12x" stops at the x, "+5" and an empty text do not parse,
    // and a number too large for the type gives an error. Zero parses but is refused.
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

}  // namespace axb::cli
