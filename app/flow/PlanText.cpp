#include "PlanText.h"

#include <algorithm>

#include "CsvField.h"

std::string planCsvText(const std::vector<PlanRow>& rows) {
    const auto any = [&rows](auto has) { return std::any_of(rows.begin(), rows.end(), has); };
    const bool adapter = any([](const PlanRow& r) { return r.adapter.has_value(); });
    const bool name = any([](const PlanRow& r) { return r.name.has_value(); });
    const bool mask = any([](const PlanRow& r) { return r.mask.has_value(); });
    const bool pool = any([](const PlanRow& r) { return r.pool.has_value(); });
    std::vector<std::string> header = {"mac", "ip"};
    if (adapter) header.emplace_back("adapter");
    if (name) header.emplace_back("name");
    if (mask) header.emplace_back("mask");
    if (pool) header.emplace_back("pool");
    std::string text;
    appendCsvLine(text, header);
    for (const PlanRow& r : rows) {
        std::vector<std::string> cells = {r.mac, r.fromPool() ? std::string("auto") : r.address};
        if (adapter) cells.push_back(r.adapter.value_or(""));
        if (name) cells.push_back(r.name.value_or(""));
        if (mask) cells.push_back(r.mask ? r.mask->text() : std::string());
        if (pool) cells.push_back(r.pool ? r.pool->text() : std::string());
        appendCsvLine(text, cells);
    }
    return text;
}

std::string planResultsCsvText(const std::vector<PlanRowReport>& rows) {
    std::string text;
    appendCsvLine(text, {"line", "mac", "from", "to", "mask", "network", "mask_note", "adapter",
                         "result", "detail"});
    for (const PlanRowReport& r : rows) {
        appendCsvLine(text, {std::to_string(r.line), r.mac, r.from, r.to, r.mask, r.network,
                             r.maskComparison, r.adapter, planResultText(r.result), r.detail});
    }
    return text;
}
