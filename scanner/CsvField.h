// CSV fields and lines as RFC 4180 writes them, shared by every CSV the program
// writes (the command line's output and the window's export).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Quoted, with quotes doubled, when it holds a comma, a quote, CR or LF; else as it is.
inline std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// One CSV line: the fields as csvField writes them, joined by commas, ended by CR LF;
// appended to out.
inline void appendCsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) out.push_back(',');
        out += csvField(fields[i]);
    }
    out += "\r\n";
}
