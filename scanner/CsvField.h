// One field of a CSV line as RFC 4180 writes it, shared by every CSV the program
// writes (the command line's output and the window's export).
#pragma once

#include <string>
#include <string_view>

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
