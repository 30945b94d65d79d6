// A minimal JSON reader for the fixture files (objects, arrays, strings, numbers, literals).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace plokk_test {

struct Json {
    enum class Type { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT };
    Type type = Type::NUL;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    std::vector<Json> array;
    std::map<std::string, Json> object;

    const Json& operator[](const std::string& key) const { return object.at(key); }
    bool has(const std::string& key) const { return object.count(key) != 0; }

    /// Parses a whole document; throws std::runtime_error on malformed input.
    static Json parse(const std::string& text);
};

}  // namespace plokk_test
