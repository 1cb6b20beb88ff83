#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/context.hpp"

namespace axb {

// The start of a process whose journal (the state's, whose bytes are `text`)
// was left by one that did not end cleanly: puts back every window of it that
// is still where that process left it (the same application by identity and
// pid, the window by its number and title), leaves alone every window the
// user moved since, says through `say` in one line per record what it did,
// and removes the file. When the text is not a journal of this version,
// nothing is touched, the file stays, and the answer says why; so it does
// when the file cannot be removed after.
std::optional<std::string> recoverJournal(Context& context, std::string_view text,
                                          const std::function<void(const std::string&)>& say);

}  // namespace axb
