#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "model/context.hpp"

namespace axb {

// For a guided application: remembers what "AXManualAccessibility" was before
// the first touch, then switches the tree on. Any other application is left alone.
void enableTree(Context& context, const Entry& entry);

// Switches the tree back off wherever it had been off, and forgets every record.
void releaseTrees(Context& context);

// Runs `body` with the tree of a guided application `app` switched on, and
// switches it back off after where it had been off. For a caller that has read
// "AXManualAccessibility" of the application element itself (`manual`):
// nothing is read again, and both writes go to that same element.
void withTreeOn(Port& port, const State& state, std::string_view app, const Element& application,
                const std::optional<Value>& manual, const std::function<void()>& body);

}  // namespace axb
