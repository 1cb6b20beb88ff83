#pragma once

namespace axb {

// The messaging timeout every element handle starts with, in seconds, until
// the system sets another on it.
inline constexpr double defaultMessagingTimeout = 6.0;

// Whether a failed call ran into its timeout, that is, its application did
// not answer: it lasted at least nine tenths of the timeout (the clock and
// the platform's own timer are not the same).
inline constexpr bool ranIntoTimeout(double took, double timeout) { return took >= 0.9 * timeout; }

}  // namespace axb
