/*
 * Builds compact JSON text by appending to one output string. JsonString quotes, escapes and
 * converts to UTF-8, and the writer uses it for keys and text. Every key and value first passes
 * through BeforeValue, which decides on a comma from a stack with one flag per open container and
 * from a mark left by the last key. Begin and End calls must pair up, because End pops that stack.
 */
#include "device/json.h"

#include <cstdio>

#include "kernel/unicode.h"

namespace dev {

namespace {

// A unit has 16 bits, so four hex digits hold it: six characters and the terminator fit the
// buffer.
void AppendEscape(char16_t unit, std::string& out) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(unit));
    out += buf;
}

}  // namespace

std::string JsonString(std::u16string_view text) {
    std::string out = "\"";
    size_t runStart = 0;  // start of the run of ordinary units not yet written
    auto flush = [&](size_t end) {
        if (end > runStart) out += Utf16ToUtf8(text.substr(runStart, end - runStart));
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool high = c >= 0xD800 && c < 0xDC00;
        bool low = c >= 0xDC00 && c < 0xE000;
        // Only a high unit directly followed by a low one is skipped over here; D83D DE00 stays in
        // its run and becomes U+1F600.
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            ++i;  // a pair: written as one UTF-8 character with its run
            continue;
        }
        if (c == u'"' || c == u'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || high || low) {
            flush(i);
            if (c == u'"')
                out += "\\\"";
            else if (c == u'\\')
                out += "\\\\";
            else
                AppendEscape(c, out);
            runStart = i + 1;
        }
    }
    flush(text.size());
    out += '"';
    return out;
}

std::string JsonString(std::string_view utf8) { return JsonString(std::u16string_view(Utf8ToUtf16(utf8))); }

void JsonWriter::BeforeValue() {
    // The comma was already written before the key, so its value takes none.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!needComma_.empty()) {
        if (needComma_.back()) out_ += ',';
        needComma_.back() = true;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    // Pushed after BeforeValue, which must still see the enclosing container's flag.
    needComma_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    out_ += '}';
    needComma_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    needComma_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_ += ']';
    needComma_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    BeforeValue();
    out_ += JsonString(name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::u16string_view text) {
    BeforeValue();
    out_ += JsonString(text);
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view utf8) {
    BeforeValue();
    out_ += JsonString(utf8);
    return *this;
}

JsonWriter& JsonWriter::Number(int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::Numbers(const std::vector<int64_t>& values) {
    BeginArray();
    for (int64_t v : values) Number(v);
    return EndArray();
}

}  // namespace dev
