/*
 * Brings texts into one comparable form and tells how a needle occurs in them. normalize() handles
 * ASCII in a single pass without ICU; other text goes through NFC, lower-casing and white-space
 * collapsing, in that order. matchKind() and containsText() then compare plain bytes, after
 * putting a non-ASCII side into NFC once more. Where ICU fails, a conversion step hands its input
 * on unchanged instead of reporting an error.
 */
#include "locator/text.hpp"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace axb {
namespace {

// ICU's services, made on first use so that a process that never searches
// never pays for loading them.
struct Unicode {
    const icu::Normalizer2* nfc = nullptr;
    // collapseWhiteSpace() sets and moves this one shared iterator, so two threads must not
    // normalize non-ASCII text at the same time.
    std::unique_ptr<icu::BreakIterator> graphemes;

    Unicode() {
        UErrorCode status = U_ZERO_ERROR;
        nfc = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) nfc = nullptr;
        // ICU calls do nothing when the status passed in already holds a failure, so a failed
        // normalizer must not take the iterator down with it.
        status = U_ZERO_ERROR;
        graphemes.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) graphemes.reset();
    }

    static Unicode& get() {
        static Unicode instance;
        return instance;
    }
};

bool isAscii(std::string_view text) {
    // Where char is signed, a byte from 0x80 up is negative and would pass the comparison without
    // the cast. Empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string toNfc(std::string_view text) {
    const icu::Normalizer2* nfc = Unicode::get().nfc;
    if (!nfc) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    status = U_ZERO_ERROR;
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    // A failed run may have written part of the result, so the input is returned whole.
    return U_SUCCESS(status) ? out : std::string(text);
}

std::string toLower(std::string_view text) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale: a Turkish environment must not change the result.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    return U_SUCCESS(status) ? out : std::string(text);
}

// Joins the pieces between white-space characters with one space. A
// character is an extended grapheme cluster; it is white space when its first
// scalar has the White_Space property.
std::string collapseWhiteSpace(const std::string& text) {
    std::string out;
    const auto append = [&](std::size_t from, std::size_t to) {
        if (!out.empty()) out.push_back(' ');
        out.append(text, from, to - from);
    };
    icu::BreakIterator* graphemes = Unicode::get().graphemes.get();
    UErrorCode status = U_ZERO_ERROR;
    // The UText refers to the bytes of text without copying them, and its positions are UTF-8 byte
    // offsets, so the boundaries below can index text directly.
    UText* utext = graphemes ? utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status) : nullptr;
    if (!utext || U_FAILURE(status)) {
        if (utext) utext_close(utext);
        return text;
    }
    graphemes->setText(utext, status);
    // For "a  b", the space at 1 closes the piece from 0 to 1, the one at 2 finds no open piece,
    // and b opens a piece at 3 that the end of the text closes: "a b".
    std::size_t pieceStart = 0;
    bool inPiece = false;
    for (int32_t start = graphemes->first(), end = graphemes->next(); end != icu::BreakIterator::DONE;
         start = end, end = graphemes->next()) {
        const UChar32 first = utext_char32At(utext, start);
        const bool space = first >= 0 && u_isUWhiteSpace(first);
        if (space && inPiece) append(pieceStart, static_cast<std::size_t>(start));
        if (!space && !inPiece) pieceStart = static_cast<std::size_t>(start);
        inPiece = !space;
    }
    if (inPiece) append(pieceStart, text.size());
    utext_close(utext);
    return out;
}

// The same steps for ASCII, where each of them is exact without ICU.
std::string normalizeAscii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const char c : text) {
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (space) {
            // White space is only remembered here and written before the next visible character,
            // so none is left at either end: "  OK \t Go " becomes "ok go".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

}  // namespace

std::string normalize(std::string_view text) {
    if (isAscii(text)) return normalizeAscii(text);
    return collapseWhiteSpace(toLower(toNfc(text)));
}

std::string_view name(MatchKind kind) {
    switch (kind) {
        case MatchKind::exact: return "exact";
        case MatchKind::prefix: return "prefix";
        case MatchKind::contains: return "contains";
    }
    return "";
}

namespace {

// Calls compare with both sides in NFC, so that code points compare under
// canonical equivalence. ASCII is NFC already and is passed as it is.
template <class Compare>
auto inNfc(std::string_view a, std::string_view b, Compare compare) {
    std::string aNfc;
    std::string bNfc;
    // Normalized input can still need this, since lower-casing may undo NFC: J with a combining
    // caron has no composed form, but j with one composes to U+01F0. The views point into the
    // strings declared above, so compare must not return a view of its arguments.
    if (!isAscii(a)) a = aNfc = toNfc(a);
    if (!isAscii(b)) b = bNfc = toNfc(b);
    return compare(a, b);
}

}  // namespace

std::optional<MatchKind> matchKind(std::string_view rawText, std::string_view rawNeedle) {
    // find() reports an empty needle at offset 0, which would make it match every text.
    if (rawNeedle.empty() || rawText.empty()) return std::nullopt;
    return inNfc(rawText, rawNeedle, [](std::string_view text, std::string_view needle) -> std::optional<MatchKind> {
        if (text == needle) return MatchKind::exact;
        // The needle counts as a prefix only where a separator follows: "save" is a prefix of
        // "save as", but merely contained in "saved". The size test keeps the byte after the
        // needle within the text.
        if (text.size() > needle.size() && text.substr(0, needle.size()) == needle) {
            const char next = text[needle.size()];
            if (next == ',' || next == ' ' || next == ':' || next == '(') return MatchKind::prefix;
        }
        if (text.find(needle) != std::string_view::npos) return MatchKind::contains;
        return std::nullopt;
    });
}

bool containsText(std::string_view rawText, std::string_view rawNeedle) {
    // An empty exclusion would otherwise be found in every text and make the search drop every
    // candidate.
    if (rawNeedle.empty()) return false;
    return inNfc(rawText, rawNeedle,
                 [](std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

}  // namespace axb
