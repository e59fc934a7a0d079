// A small JSON reader for the tests: parses a document into a tree, or
// says where it is not valid JSON.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace viewertest {

struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string string;
    std::vector<Json> array;
    std::vector<std::string> keys;      // an object's members: keys[i] names values[i]
    std::vector<Json> values;

    // Member of an object (a null value when absent).
    const Json &operator[](std::string_view key) const;
    const Json &operator[](std::size_t index) const;
    std::size_t size() const { return type == Type::Array ? array.size() : values.size(); }
};

// Parses the whole of `text`; false with a message in *error when it is not
// one valid JSON value (surrounding blanks allowed).
bool ParseJson(std::string_view text, Json *out, std::string *error);

}  // namespace viewertest
