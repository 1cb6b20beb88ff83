#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/limits.hpp"

namespace axb {

// Cuts a byte stream into lines, however the bytes arrive. Each invalid UTF-8
// sequence becomes U+FFFD (one per maximal invalid subpart). A line keeps at
// most lineLimit + 1 bytes, so an over-long line is still seen as over-long but
// never held in memory whole.
//
// Its buffer is made once, at its largest: reading lines never allocates.
class LineAssembler {
public:
    LineAssembler();

    // Consumes bytes up to and including the next line feed. Returns how many
    // were consumed; `complete` tells whether a line ended there (see take()).
    std::size_t feed(std::string_view bytes, bool& complete);

    // The line that feed() completed, without its terminator; valid until the
    // next call of feed() or finish().
    std::string_view take();

    // Whether bytes of an unterminated line are pending.
    bool pending() const { return received_; }

    // At end of input: the unterminated last line, valid as take()'s.
    std::string_view finish();

private:
    void decode(unsigned char byte);
    void append(std::string_view bytes);
    void resetSequence();
    std::string_view release();
    void clearTaken();

    std::string line_;
    bool received_ = false;
    bool overflowed_ = false;
    bool taken_ = false;  // line_ was handed out and is cleared before reuse
    // UTF-8 decoding state.
    std::uint32_t needed_ = 0;
    std::uint32_t seen_ = 0;
    unsigned char lower_ = 0x80;
    unsigned char upper_ = 0xBF;
    char sequence_[4] = {};
};

}  // namespace axb
