// Feeds arbitrary texts to the address plan's reader. Whatever the text, every problem
// names a line, every row is whole, and the rows written out again as CSV read back as
// the same rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "AddressPlan.h"
#include "CsvField.h"

namespace {

// Six pairs of hexadecimal digits joined by "-" or ":", in the record's form.
std::optional<std::string> readMac(std::string_view text) {
    if (text.size() != 17) return std::nullopt;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string mac;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != '-' && c != ':') return std::nullopt;
            mac.push_back('-');
            continue;
        }
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) return std::nullopt;
        mac.push_back(kDigits[v]);
    }
    return mac;
}

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const AddressPlan plan = readAddressPlan(text, readMac);
    check(!plan.rows.empty() || !plan.problems.empty());
    for (const auto& p : plan.problems) {
        check(p.line >= 1);
        check(p.message.rfind("line " + std::to_string(p.line) + ": ", 0) == 0);
    }
    int previous = 1;
    for (const auto& r : plan.rows) {
        check(r.line > previous);
        previous = r.line;
        check(readMac(r.mac) == r.mac);
        check(Ipv4Address::fromText(r.address).has_value());
        check(!r.adapter || !r.adapter->empty());
        check(!r.name || !r.name->empty());
    }
    if (!plan.problems.empty()) return 0;

    // Written out again, the rows read back the same (lines apart).
    std::string again;
    appendCsvLine(again, {"mac", "ip", "adapter", "name"});
    for (const auto& r : plan.rows)
        appendCsvLine(again, {r.mac, r.address, r.adapter.value_or(""), r.name.value_or("")});
    const AddressPlan reread = readAddressPlan(again, readMac);
    check(reread.problems.empty());
    check(reread.rows.size() == plan.rows.size());
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const PlanRow& a = plan.rows[i];
        const PlanRow& b = reread.rows[i];
        check(a.mac == b.mac && a.address == b.address && a.name == b.name);
        // An adapter cell keeps only what lies between its blanks.
        check(a.adapter == b.adapter);
    }
    return 0;
}
