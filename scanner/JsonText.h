// JSON text as the core writes and reads its own files (the change log), without a
// JSON library: a string written as JSON, and a small reader of whole JSON values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// text as a JSON string, quotes included. Quotes and backslashes are escaped, every
// control character (U+0000..U+001F, DEL and U+0080..U+009F) is written \uXXXX (or
// \n, \t and their kind), and each byte that is not part of well-formed UTF-8 becomes
// U+FFFD, so that the string reads back as it was meant.
std::string jsonQuoted(std::string_view text);

// One JSON value as read.
struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string, in UTF-8
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;  // a name given twice keeps its last value

    bool isString() const { return kind == Kind::String; }
    bool isObject() const { return kind == Kind::Object; }
    // The member of an object, or null.
    const JsonValue* member(const std::string& name) const;
};

// The value of a whole text as RFC 8259 writes it (blanks around it allowed), or
// nothing when the text is not one. Nesting is bounded (64 levels).
std::optional<JsonValue> parseJson(std::string_view text);
