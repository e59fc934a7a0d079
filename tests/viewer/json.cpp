/*
 * Recursive-descent reading of JSON text into a Json tree, plus lookups on that tree that yield a
 * shared null value on a miss. ParseJson runs one Parser over the text; value() dispatches on the
 * next character and calls itself for members and elements, with string(), hex4() and put()
 * turning quoted text into UTF-8. These share one cursor, and a false return travels straight up,
 * so the first error recorded is the one reported.
 */
#include "json.h"

namespace viewertest {
namespace {

// Misses return a reference to this empty value, so a chain such as doc["a"]["b"] can go on
// through an absent member and still end in Null.
const Json kNull;

struct Parser {
    std::string_view s;
    std::size_t i = 0;
    std::string error;

    // Keeps the first message only: after hex4() reports "bad hex digit", the caller's "bad
    // surrogate pair" does not replace it. The constant false lets callers write return fail(...).
    bool fail(const char *what) {
        if (error.empty()) error = std::string(what) + " at offset " + std::to_string(i);
        return false;
    }
    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
    }
    bool literal(std::string_view word) {
        // substr clamps at the end of the text, so a cut-off "tru" compares unequal instead of
        // being read past its end.
        if (s.substr(i, word.size()) != word) return fail("bad literal");
        i += word.size();
        return true;
    }
    // Appends cp as UTF-8 in one to four bytes: 0xE9 becomes C3 A9, and 0x1F600 becomes F0 9F 98
    // 80.
    static void put(uint32_t cp, std::string &out) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    bool hex4(uint32_t *v) {
        *v = 0;
        // Covers all four reads below, which index without a further check.
        if (i + 4 > s.size()) return fail("short \\u escape");
        for (int k = 0; k < 4; ++k) {
            const char c = s[i++];
            *v <<= 4;
            if (c >= '0' && c <= '9') *v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') *v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') *v |= static_cast<uint32_t>(c - 'A' + 10);
            else return fail("bad hex digit");
        }
        return true;
    }
    bool string(std::string &out) {
        if (i >= s.size() || s[i] != '"') return fail("expected string");
        ++i;
        while (i < s.size()) {
            // Unsigned, because where char is signed a UTF-8 byte of 0x80 or more would be
            // negative and be rejected below as a control character.
            const auto c = static_cast<unsigned char>(s[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            if (c < 0x20) return fail("raw control character in string");
            if (c != '\\') {
                out += static_cast<char>(c);
                ++i;
                continue;
            }
            if (++i >= s.size()) return fail("short escape");
            const char e = s[i++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t v = 0;
                if (!hex4(&v)) return false;
                if (v >= 0xD800 && v <= 0xDBFF) {
                    uint32_t lo = 0;
                    if (s.substr(i, 2) != "\\u") return fail("lone surrogate");
                    i += 2;
                    if (!hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF) return fail("bad surrogate pair");
                    v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                } else if (v >= 0xDC00 && v <= 0xDFFF) {
                    return fail("lone surrogate");
                }
                put(v, out);
                break;
            }
            default: return fail("bad escape");
            }
        }
        return fail("unterminated string");
    }
    // Expects a fresh Json in out: null and false set no payload and rely on the defaults. On
    // success the cursor stands just past the value, with trailing blanks left to the caller.
    bool value(Json &out, int depth) {
        // Bounds the recursion. The outermost value has depth 0, so 65 nested arrays pass if the
        // innermost is empty, while an element inside it would be at depth 65 and fail.
        if (depth > 64) return fail("too deep");
        blanks();
        if (i >= s.size()) return fail("expected value");
        const char c = s[i];
        if (c == '{') {
            out.type = Json::Type::Object;
            ++i;
            blanks();
            // The only place an empty object is accepted. After a comma the loop demands another
            // key, so {"a":1,} fails with "expected string".
            if (i < s.size() && s[i] == '}') return ++i, true;
            for (;;) {
                blanks();
                std::string key;
                Json member;
                if (!string(key)) return false;
                blanks();
                if (i >= s.size() || s[i] != ':') return fail("expected ':'");
                ++i;
                if (!value(member, depth + 1)) return false;
                // Pushed together, and only after the member has parsed, so keys[i] keeps naming
                // values[i]. Duplicate keys are all stored.
                out.keys.push_back(std::move(key));
                out.values.push_back(std::move(member));
                blanks();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == '}') return ++i, true;
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            out.type = Json::Type::Array;
            ++i;
            blanks();
            if (i < s.size() && s[i] == ']') return ++i, true;
            for (;;) {
                Json v;
                if (!value(v, depth + 1)) return false;
                out.array.push_back(std::move(v));
                blanks();
                if (i < s.size() && s[i] == ',') {
                    ++i;
                    continue;
                }
                if (i < s.size() && s[i] == ']') return ++i, true;
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            out.type = Json::Type::String;
            return string(out.string);
        }
        if (c == 't') return out.type = Json::Type::Bool, out.boolean = true, literal("true");
        if (c == 'f') return out.type = Json::Type::Bool, literal("false");
        if (c == 'n') return literal("null");
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            if (s[i] == '-') ++i;
            if (i >= s.size() || s[i] < '0' || s[i] > '9') return fail("bad number");
            // Tested after the sign, so 01 and -01 fail while 0, -0 and 0.5 pass.
            if (s[i] == '0' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') return fail("leading zero");
            while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' || s[i] == 'E' ||
                                    s[i] == '+' || s[i] == '-'))
                ++i;
            out.type = Json::Type::Number;
            out.number = std::stod(std::string(s.substr(start, i - start)));
            return true;
        }
        return fail("unexpected character");
    }
};

}  // namespace

// Linear search in document order: the first of duplicate keys wins. Values other than objects
// have no keys and give the null value.
const Json &Json::operator[](std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return values[i];
    }
    return kNull;
}

const Json &Json::operator[](std::size_t index) const { return index < array.size() ? array[index] : kNull; }

// Clears *out first, but a failure can leave a partly filled tree there. *error is written only on
// failure.
bool ParseJson(std::string_view text, Json *out, std::string *error) {
    Parser p{text, 0, {}};
    *out = Json{};
    if (!p.value(*out, 0)) {
        *error = p.error;
        return false;
    }
    p.blanks();
    // value() stops after one value, so input such as "1 2" is caught here, at offset 2.
    if (p.i != text.size()) {
        *error = "text after the value at offset " + std::to_string(p.i);
        return false;
    }
    return true;
}

}  // namespace viewertest
