// The small text helpers of the core that every front end reads with: a MAC as people
// type it (TextHelpers) and a CSV field (CsvField.h).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CsvField.h"
#include "TextHelpers.h"

TEST(MacFromText, TakesTheFormsPeopleWriteAndNoOther) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"0050C28E163B", "00-50-C2-8E-16-3B"},       // a label, a barcode scanner
        {"0050c28e163b", "00-50-C2-8E-16-3B"},       //
        {"0050.c28e.1c6e", "00-50-C2-8E-1C-6E"},     // dotted triples
        {"0050.C28E.1C6E", "00-50-C2-8E-1C-6E"},     //
        {"00-50-c2-8e-16-3b", "00-50-C2-8E-16-3B"},  //
        {"00:50:C2:8E:16:3B", "00-50-C2-8E-16-3B"},  //
        {" 00-50-C2-8E-16-3B ", "00-50-C2-8E-16-3B"},
        {"\t0050C28E163B  ", "00-50-C2-8E-16-3B"},
        {"00-50:C2-8E-16-3B", std::nullopt},  // mixed separators
        {"00.50.C2.8E.16.3B", std::nullopt},  // pairs joined by dots
        {"0050-c28e-1c6e", std::nullopt},     // groups of four joined otherwise
        {"0050.c28e1c6e", std::nullopt},
        {"0050C28E163", std::nullopt},
        {"0050C28E163B0", std::nullopt},
        {"0050C28E163G", std::nullopt},
        {"00 50 C2 8E 16 3B", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(macFromText(text), expected) << text;
    // The refusal names every form.
    for (const char* form : {"0050C28E163B", "00-50-C2-8E-16-3B", "0050.c28e.163b", " : "})
        EXPECT_NE(std::string(kMacForms).find(form), std::string::npos) << form;
}

// The MAC as the command line reads it (its normaliseMac is macFromText); every form in
// full: MacFromText below.
TEST(NormaliseMac, AcceptsPairsJoinedByDashOrColonInAnyCase) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"00-1A-2B-3C-4D-5E", "00-1A-2B-3C-4D-5E"}, {"00-1a-2b-3c-4d-5e", "00-1A-2B-3C-4D-5E"},
        {"00:1a:2B:3c:4D:5e", "00-1A-2B-3C-4D-5E"}, {"ff:ff:ff:ff:ff:ff", "FF-FF-FF-FF-FF-FF"},
        {"00-1A:2B-3C-4D-5E", std::nullopt},  // mixed separators
        {"00.1A.2B.3C.4D.5E", std::nullopt},        {"001A2B3C4D5E", "00-1A-2B-3C-4D-5E"},
        {"00-1A-2B-3C-4D", std::nullopt},           {"00-1A-2B-3C-4D-5E-", std::nullopt},
        {"00-1A-2B-3C-4D-5G", std::nullopt},        {" 00-1A-2B-3C-4D-5", std::nullopt},
        {"0-1A-2B-3C-4D-5E0", std::nullopt},        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(macFromText(text), expected) << text;
    }
}

TEST(CsvField, QuotesPerRfc4180) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"\"", "\"\"\"\""},
        {"caf\xC3\xA9 ", "caf\xC3\xA9 "},  // blanks and non-ASCII need no quotes
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(csvField(text), expected) << text;
}
