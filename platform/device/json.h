// JSON text as the automation host prints it: one object a line, compact, keys in the order they
// are written.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

// A quoted JSON string of UTF-16 text, in UTF-8; control characters, quote and backslash escaped,
// a lone surrogate kept as its \uXXXX escape.
std::string JsonString(std::u16string_view text);
// The same for UTF-8 text (bytes that are not valid UTF-8 become U+FFFD).
std::string JsonString(std::string_view utf8);
inline std::string JsonString(const char* utf8) { return JsonString(std::string_view(utf8)); }

// Writes one JSON value, keeping track of the commas between members.
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view name);
    JsonWriter& String(std::u16string_view text);
    JsonWriter& String(std::string_view utf8);
    JsonWriter& Number(int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // A rectangle as [x, y, width, height] or a list of numbers as given.
    JsonWriter& Numbers(const std::vector<int64_t>& values);
    const std::string& Text() const { return out_; }

private:
    void BeforeValue();
    std::string out_;
    std::vector<bool> needComma_;  // one per open object or array
    bool afterKey_ = false;
};

}  // namespace dev
