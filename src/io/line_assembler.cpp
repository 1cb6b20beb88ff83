#include "io/line_assembler.hpp"

namespace axb {
namespace {
constexpr std::string_view replacement = "\xEF\xBF\xBD";
constexpr std::size_t keep = lineLimit + 1;
}  // namespace

LineAssembler::LineAssembler() { line_.reserve(keep); }

void LineAssembler::clearTaken() {
    if (!taken_) return;
    line_.clear();
    taken_ = false;
}

void LineAssembler::append(std::string_view bytes) {
    if (line_.size() + bytes.size() > keep) {
        line_.append(bytes.substr(0, keep - line_.size()));
        overflowed_ = true;
        return;
    }
    line_.append(bytes);
}

void LineAssembler::resetSequence() {
    needed_ = 0;
    seen_ = 0;
    lower_ = 0x80;
    upper_ = 0xBF;
}

// The decoder of the WHATWG Encoding Standard: a byte that cannot continue the
// current sequence ends it with one U+FFFD and is then looked at afresh.
void LineAssembler::decode(unsigned char byte) {
    if (needed_ != 0) {
        if (byte < lower_ || byte > upper_) {
            resetSequence();
            append(replacement);
            decode(byte);
            return;
        }
        lower_ = 0x80;
        upper_ = 0xBF;
        sequence_[++seen_] = static_cast<char>(byte);
        if (seen_ == needed_) {
            append(std::string_view(sequence_, needed_ + 1));
            resetSequence();
        }
        return;
    }
    if (byte <= 0x7F) {
        const char c = static_cast<char>(byte);
        append(std::string_view(&c, 1));
        return;
    }
    if (byte >= 0xC2 && byte <= 0xDF) {
        needed_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower_ = 0xA0;
        if (byte == 0xED) upper_ = 0x9F;
        needed_ = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower_ = 0x90;
        if (byte == 0xF4) upper_ = 0x8F;
        needed_ = 3;
    } else {
        append(replacement);
        return;
    }
    sequence_[0] = static_cast<char>(byte);
    seen_ = 0;
}

std::size_t LineAssembler::feed(std::string_view bytes, bool& complete) {
    clearTaken();
    complete = false;
    if (overflowed_) {
        // The line is refused anyway: skip straight to its end.
        const auto end = bytes.find('\n');
        if (end == std::string_view::npos) return bytes.size();
        resetSequence();
        complete = true;
        return end + 1;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\n') {
            if (needed_ != 0) {
                resetSequence();
                append(replacement);
            }
            complete = true;
            return i + 1;
        }
        received_ = true;
        decode(byte);
    }
    return bytes.size();
}

std::string_view LineAssembler::take() {
    // A kept carriage return before the line feed is part of the terminator;
    // after an overflow the last kept byte is not the line's last byte, and
    // the line is over-long anyway.
    if (!overflowed_ && !line_.empty() && line_.back() == '\r') line_.pop_back();
    return release();
}

std::string_view LineAssembler::release() {
    received_ = false;
    overflowed_ = false;
    taken_ = true;
    return line_;
}

std::string_view LineAssembler::finish() {
    clearTaken();
    if (needed_ != 0) {
        resetSequence();
        append(replacement);
    }
    return release();
}

}  // namespace axb
