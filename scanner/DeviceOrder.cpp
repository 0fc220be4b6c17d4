/*
 * Compares device and adapter texts and lists the records in the resulting order. compareText is
 * the base: it passes over the start that both texts share, then reads the rest through two
 * Utf16Units decoders in step until a unit differs or a text ends. compareNumbered cuts its texts
 * into runs, compares two digit runs as numbers and leaves other pairs to compareText.
 * compareDevicesBy picks between the two by column and falls back on the MAC text for a tie. The
 * sorted lists come from sortedBy, which orders pointers and leaves the records where they are.
 */
#include "DeviceOrder.h"

#include <algorithm>

#include "DeviceColumns.h"

namespace {

constexpr char16_t kReplacement = 0xFFFD;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The UTF-16 code units of a UTF-8 text, one at a time.
class Utf16Units {
  public:
    explicit Utf16Units(std::string_view text) : text_(text) {}

    // The next unit; false at the end of the text.
    bool next(char16_t& unit) {
        // A text may end with a character of two units: at_ is then at the end while the second
        // unit is still owed, so this comes before the end test. 0 can mean "none" because a low
        // surrogate is at least 0xDC00.
        if (lowSurrogate_ != 0) {
            unit = lowSurrogate_;
            lowSurrogate_ = 0;
            return true;
        }
        if (at_ == text_.size()) return false;
        const char32_t character = nextCharacter();
        if (character < 0x10000) {
            unit = static_cast<char16_t>(character);
        } else {
            // U+1F600 gives the offset 0xF600, whose upper bits 0x3D make 0xD83D and whose lower
            // ten bits 0x200 make 0xDE00.
            const char32_t offset = character - 0x10000;
            unit = static_cast<char16_t>(0xD800 + (offset >> 10));
            lowSurrogate_ = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
        }
        return true;
    }

  private:
    // Where char is signed, a byte from 0x80 up would be negative and fail the range tests without
    // this cast.
    unsigned byteAt(size_t i) const { return static_cast<unsigned char>(text_[i]); }

    // The character that starts at at_, or U+FFFD for a lone byte that begins no
    // well-formed sequence; at_ moves past what was read.
    char32_t nextCharacter() {
        const unsigned lead = byteAt(at_);
        size_t length = 1;
        char32_t character = lead;
        // The second byte's range; the bytes after it are 80..BF.
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            character = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            character = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;   // no overlong form
            if (lead == 0xED) high = 0x9F;  // no surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            character = lead & 0x07;
            if (lead == 0xF0) low = 0x90;   // no overlong form
            if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
        } else if (lead >= 0x80) {
            ++at_;
            return kReplacement;
        }
        for (size_t k = 1; k < length; ++k) {
            const size_t i = at_ + k;
            // A byte past the end reads as 0, below either lower bound, so a sequence cut short is
            // refused like a malformed one.
            const unsigned b = i < text_.size() ? byteAt(i) : 0;
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
                // Only the lead is passed, and the bytes after it are read afresh: E2 82 41 gives
                // U+FFFD, U+FFFD and "A".
                ++at_;
                return kReplacement;
            }
            character = (character << 6) | (b & 0x3F);
        }
        at_ += length;
        return character;
    }

    std::string_view text_;
    size_t at_ = 0;
    char16_t lowSurrogate_ = 0;
};

std::string_view withoutByteOrderMark(std::string_view text) {
    return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// The pointers belong to the unique_ptrs in records and are valid only as long as those keep them.
// None may be null, since the comparison dereferences both.
template <class Record>
std::vector<const Record*> sortedBy(const std::vector<std::unique_ptr<Record>>& records,
                                    int (*compare)(const Record&, const Record&)) {
    std::vector<const Record*> out;
    out.reserve(records.size());
    for (const auto& record : records) out.push_back(record.get());
    std::stable_sort(out.begin(), out.end(),
                     [compare](const Record* x, const Record* y) { return compare(*x, *y) < 0; });
    return out;
}

}  // namespace

int compareText(std::string_view a, std::string_view b) {
    a = withoutByteOrderMark(a);
    b = withoutByteOrderMark(b);
    // Up to the last ASCII byte before the first difference, both texts read alike:
    // an ASCII byte stands for itself and ends any sequence before it. The units are
    // compared from there on.
    const size_t common = static_cast<size_t>(
        std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
    // The texts are the same up to common, so stepping back in a serves for b too. C3 84 and C3 85
    // differ at index 1; from goes back to 0 so that both are decoded from their lead byte.
    size_t from = common;
    while (from > 0 && static_cast<unsigned char>(a[from - 1]) >= 0x80) --from;
    Utf16Units unitsA(a.substr(from));
    Utf16Units unitsB(b.substr(from));
    for (;;) {
        char16_t unitA = 0;
        char16_t unitB = 0;
        const bool moreA = unitsA.next(unitA);
        const bool moreB = unitsB.next(unitB);
        if (!moreA || !moreB) return moreA == moreB ? 0 : (moreA ? 1 : -1);
        if (unitA != unitB) return unitA < unitB ? -1 : 1;
    }
}

int compareDevices(const TRKCTarvikDevice& a, const TRKCTarvikDevice& b) {
    return compareText(a.macAddressText, b.macAddressText);
}

int compareAdapters(const TRKCNetBoard& a, const TRKCNetBoard& b) {
    return compareText(a.name, b.name);
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text from at up to where its kind (digits or not) changes.
std::string_view runAt(std::string_view text, size_t at) {
    // Needs at inside the text; the run then holds at least one character, so compareNumbered
    // moves on at each step.
    const bool digits = isDigit(text[at]);
    size_t end = at;
    while (end < text.size() && isDigit(text[end]) == digits) ++end;
    return text.substr(at, end - at);
}

// Two runs of digits as numbers.
int compareNumbers(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // With leading zeros gone the longer run is the larger number, and equal lengths compare digit
    // by digit. Nothing is converted, so a run of any length cannot overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int compareNumbered(std::string_view a, std::string_view b) {
    size_t atA = 0;
    size_t atB = 0;
    while (atA < a.size() && atB < b.size()) {
        const std::string_view runA = runAt(a, atA);
        const std::string_view runB = runAt(b, atB);
        const bool numbers = isDigit(runA.front()) && isDigit(runB.front());
        const int order = numbers ? compareNumbers(runA, runB) : compareText(runA, runB);
        if (order != 0) return order;
        // Equal runs can differ in length, as "010" and "10" do, so each text keeps its own
        // position.
        atA += runA.size();
        atB += runB.size();
    }
    // One text has ended with all runs equal so far, and the one with something left comes later:
    // "5" before "5.9".
    if (atA < a.size() || atB < b.size()) return atA < a.size() ? 1 : -1;
    return compareText(a, b);
}

int compareDevicesBy(std::string_view columnKey, const TRKCTarvikDevice& a,
                     const TRKCTarvikDevice& b) {
    // Built once, at the first call, because a sort calls this for each pair it compares.
    static const std::vector<DeviceColumn> columns = deviceColumns(COLUMN_IN_WINDOW);
    for (const DeviceColumn& column : columns) {
        if (column.key != columnKey) continue;
        const bool numbered = columnKey != "mac" && columnKey != "network";
        const std::string_view textA = column.text(a);
        const std::string_view textB = column.text(b);
        const int order = numbered ? compareNumbered(textA, textB) : compareText(textA, textB);
        if (order != 0) return order;
        break;
    }
    return compareDevices(a, b);
}

std::vector<const TRKCTarvikDevice*> sortedDevices(const DeviceList& devices) {
    return sortedBy(devices, &compareDevices);
}

// A record is one address, so an adapter with several gives records of equal name, which stay in
// the scanner's order.
std::vector<const TRKCNetBoard*> sortedAdapters(const NetBoardList& adapters) {
    return sortedBy(adapters, &compareAdapters);
}
