#include "JsonText.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "TextHelpers.h"

namespace {

void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

constexpr int kMaxDepth = 64;

// JSON's escapes of one letter, read and written: the letter after the backslash, and
// the character it stands for.
struct ShortEscape {
    char letter;
    char character;
};
constexpr ShortEscape kShortEscapes[] = {{'"', '"'},  {'\\', '\\'}, {'n', '\n'}, {'r', '\r'},
                                         {'t', '\t'}, {'b', '\b'},  {'f', '\f'}};

// The short escape that matches, or null.
template <typename Matches>
const ShortEscape* shortEscape(Matches matches) {
    for (const ShortEscape& escape : kShortEscapes) {
        if (matches(escape)) return &escape;
    }
    return nullptr;
}

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool value(JsonValue& out, int depth) {
        blanks();
        if (at_ >= text_.size() || depth > kMaxDepth) return false;
        switch (text_[at_]) {
            case '{':
                return object(out, depth);
            case '[':
                return array(out, depth);
            case '"':
                out.kind = JsonValue::Kind::String;
                return string(out.text);
            case 't':
                out.kind = JsonValue::Kind::Boolean;
                out.boolean = true;
                return word("true");
            case 'f':
                out.kind = JsonValue::Kind::Boolean;
                return word("false");
            case 'n':
                return word("null");
            default:
                return number(out);
        }
    }

    bool atEnd() {
        blanks();
        return at_ == text_.size();
    }

  private:
    void blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool take(char c) {
        blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool word(std::string_view w) {
        if (text_.substr(at_, w.size()) != w) return false;
        at_ += w.size();
        return true;
    }

    bool object(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Object;
        ++at_;
        if (take('}')) return true;
        for (;;) {
            blanks();
            std::string name;
            if (at_ >= text_.size() || text_[at_] != '"' || !string(name) || !take(':'))
                return false;
            JsonValue member;
            if (!value(member, depth + 1)) return false;
            out.members[name] = std::move(member);
            if (take(',')) continue;
            return take('}');
        }
    }

    bool array(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::Array;
        ++at_;
        if (take(']')) return true;
        for (;;) {
            JsonValue item;
            if (!value(item, depth + 1)) return false;
            out.items.push_back(std::move(item));
            if (take(',')) continue;
            return take(']');
        }
    }

    bool hex4(uint32_t& value) {
        if (at_ + 4 > text_.size()) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    bool string(std::string& out) {
        ++at_;  // the opening quote
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') {
                uint32_t codePoint = 0;
                const size_t length = utf8SequenceAt(text_, at_, codePoint);
                if (length == 0) return false;
                out.append(text_.substr(at_, length));
                at_ += length;
                continue;
            }
            if (++at_ >= text_.size()) return false;
            const char e = text_[at_++];
            if (e == '/') {
                out.push_back(e);
                continue;
            }
            if (const ShortEscape* escape =
                    shortEscape([e](const ShortEscape& s) { return s.letter == e; })) {
                out.push_back(escape->character);
                continue;
            }
            if (e != 'u') return false;
            uint32_t unit = 0;
            if (!hex4(unit)) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                uint32_t low = 0;
                if (!word("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            }
            appendUtf8(out, unit);
        }
        return false;
    }

    bool number(JsonValue& out) {
        const size_t start = at_;
        const auto isDigit = [&] {
            return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9';
        };
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        if (!isDigit()) return false;
        if (text_[at_] == '0') {
            ++at_;
        } else {
            while (isDigit()) ++at_;
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (!isDigit()) return false;
            while (isDigit()) ++at_;
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!isDigit()) return false;
            while (isDigit()) ++at_;
        }
        out.kind = JsonValue::Kind::Number;
        out.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
        return true;
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

std::string jsonQuoted(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t at = 0; at < text.size();) {
        uint32_t c = 0;
        size_t length = utf8SequenceAt(text, at, c);
        if (length == 0) {
            c = 0xFFFD;
            length = 1;
        }
        at += length;
        if (const ShortEscape* escape = shortEscape([c](const ShortEscape& s) {
                return static_cast<unsigned char>(s.character) == c;
            })) {
            out.push_back('\\');
            out.push_back(escape->letter);
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
            continue;
        }
        appendUtf8(out, c);
    }
    out.push_back('"');
    return out;
}

const JsonValue* JsonValue::member(const std::string& name) const {
    if (kind != Kind::Object) return nullptr;
    const auto it = members.find(name);
    return it == members.end() ? nullptr : &it->second;
}

std::optional<JsonValue> parseJson(std::string_view text) {
    Reader reader(text);
    JsonValue value;
    if (!reader.value(value, 0) || !reader.atEnd()) return std::nullopt;
    return value;
}
