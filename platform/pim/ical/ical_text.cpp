// iCalendar text as lines (RFC 5545, 3.1): unfolding, the shape of a content line, components.
#include "pim/ical/ical_text.h"

namespace dev {

namespace {

// Turns iCalendar text into nested components of content lines, and reads, edits, escapes and
// folds single lines. ReadCalendarText joins folded physical lines, then passes each finished line
// to its take step, which checks the shape with ValueStart and keeps a stack of open components.
// ValueOf, ParameterOf and WithParameter run ValueStart again on the stored text instead of
// keeping offsets, so that text must stay one whole unfolded line. Components are written back
// unfolded; folding to the file's width is a separate step, done line by line with
// AppendFoldedLine. No state is kept between calls.
constexpr size_t kFoldOctets = 75;
// Components nest a few deep (VCALENDAR, VTODO, VALARM; VTIMEZONE, STANDARD); a file that nests
// deeper than this is refused rather than walked.
constexpr size_t kMaxDepth = 32;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Names are ASCII (RFC 5545, 3.1): the tests need no locale.
bool IsNameCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

// Only a to z change, byte for byte, so the length stays the same and offsets found in the
// original also fit the result.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// Where the value of a content line starts (after its colon), or npos when the line is not a
// content line: name *(";" param-name "=" param-value *("," param-value)) ":" value.
size_t ValueStart(std::string_view line, size_t& nameEnd) {
    size_t i = 0;
    while (i < line.size() && IsNameCharacter(line[i])) ++i;
    // Set before the first return, so the caller has it even for a refused line. For
    // DTSTART;TZID="A:B":2024 it is 7 and the result is 19: the colon inside the quotes is stepped
    // over, and the one at 18 ends the parameters.
    nameEnd = i;
    if (i == 0) return std::string_view::npos;
    while (i < line.size() && line[i] == ';') {
        const size_t paramName = ++i;
        while (i < line.size() && IsNameCharacter(line[i])) ++i;
        if (i == paramName || i >= line.size() || line[i] != '=') return std::string_view::npos;
        do {
            ++i;  // past "=" or ","
            // Separators inside quotes do not end the value, so the scan jumps past the closing
            // quote. After it only a comma, a semicolon or the colon may follow; anything else
            // ends the loops and is refused by the colon check below them.
            if (i < line.size() && line[i] == '"') {
                const size_t close = line.find('"', i + 1);
                if (close == std::string_view::npos) return std::string_view::npos;
                i = close + 1;
            } else {
                while (i < line.size() && line[i] != ';' && line[i] != ':' && line[i] != ',' && line[i] != '"') ++i;
            }
        } while (i < line.size() && line[i] == ',');
    }
    if (i >= line.size() || line[i] != ':') return std::string_view::npos;
    return i + 1;
}

void AppendLine(std::string& out, const std::string& line) {
    out += line;
    out += "\r\n";
}

}  // namespace

std::string TextComponent::Text() const {
    std::string out;
    AppendTo(out);
    return out;
}

// Recurses through the children. Properties go out before the children, so one that followed a
// child in the file is written ahead of it.
void TextComponent::AppendTo(std::string& out) const {
    AppendLine(out, "BEGIN:" + name);
    for (const ContentLine& p : properties) AppendLine(out, p.text);
    for (const TextComponent& c : children) c.AppendTo(out);
    AppendLine(out, "END:" + name);
}

CalendarText ReadCalendarText(std::string_view text) { return ReadCalendarText(text, nullptr); }

CalendarText ReadCalendarText(std::string_view text, const TakeComponent& takeChild) {
    CalendarText result;
    std::vector<TextComponent> open;  // the components being read, innermost last
    // An error leaves no partial components in the result. Children already handed to takeChild
    // are not called back, so its owner must be ready to undo them.
    auto fail = [&](int line, std::string why) {
        result.components.clear();
        result.error = "line " + std::to_string(line) + ": " + std::move(why);
        result.errorLine = line;
        return result;
    };
    // One physical line at a time; a line that starts with a space or a tab continues the one
    // before it.
    std::string current;
    int currentLine = 0, lineNumber = 0;
    // Reading starts after the mark; left in place it would stand before the first name, and
    // ValueStart would refuse the line.
    size_t at = text.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
    // Handles one unfolded line and returns false to stop the reading, either after fail has
    // filled the result or because takeChild asked for it. It may move from content, so the caller
    // must assign it anew before the next use.
    auto take = [&](std::string& content, int line) -> bool {
        if (content.empty()) return true;  // a blank line between components
        size_t nameEnd = 0;
        const size_t value = ValueStart(content, nameEnd);
        if (value == std::string_view::npos) {
            fail(line, "this is not an iCalendar content line: " + content.substr(0, 60));
            return false;
        }
        ContentLine cl;
        cl.name = Upper(std::string_view(content).substr(0, nameEnd));
        cl.line = line;
        const bool opens = cl.name == "BEGIN", closes = cl.name == "END";
        // Copied out before content is moved from below. Upper case on both sides lets begin:vtodo
        // be closed by END:VTODO.
        const std::string componentName = opens || closes ? Upper(std::string_view(content).substr(value)) : std::string();
        if (content.compare(0, nameEnd, cl.name) == 0) {
            cl.text = std::move(content);  // the name is in upper case already: the line as it is
        } else {
            // Only the name is rewritten; the rest is copied byte for byte, parameters and value
            // in the case they came in.
            cl.text.reserve(content.size());
            cl.text.append(cl.name).append(std::string_view(content).substr(nameEnd));
        }
        if (opens) {
            // With 32 components open, a further BEGIN is refused. The limit also bounds the
            // recursion in AppendTo for components read here.
            if (open.size() >= kMaxDepth) {
                fail(line, "components nested more than " + std::to_string(kMaxDepth) + " deep");
                return false;
            }
            TextComponent c;
            c.name = componentName;
            c.line = line;
            open.push_back(std::move(c));
        } else if (closes) {
            if (open.empty() || open.back().name != componentName) {
                fail(line, open.empty() ? "END:" + componentName + " closes no component"
                                        : "END:" + componentName + " where END:" + open.back().name + " (of line " +
                                              std::to_string(open.back().line) + ") was due");
                return false;
            }
            // Taken off the stack first, so that open.back() below is the parent. A size of 1 then
            // means the parent is top-level and this component is a direct child; deeper ones stay
            // in their parents and reach takeChild inside them.
            TextComponent done = std::move(open.back());
            done.endLine = line;
            open.pop_back();
            if (open.empty())
                result.components.push_back(std::move(done));
            else if (open.size() == 1 && takeChild)
                return takeChild(open.back(), done);
            else
                open.back().children.push_back(std::move(done));
        } else if (open.empty()) {
            fail(line, "a property outside any component: " + content.substr(0, 60));
            return false;
        } else {
            open.back().properties.push_back(std::move(cl));
        }
        return true;
    };
    // Equality is let in so that a text ending in a line feed gets one last empty line. An empty
    // text also makes one pass and gives no components and no error.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view physical = text.substr(at, end - at);
        if (!physical.empty() && physical.back() == '\r') physical.remove_suffix(1);
        ++lineNumber;
        // A line ends with CRLF (or LF alone); a CR anywhere else is no part of any value.
        if (physical.find('\r') != std::string_view::npos)
            return fail(lineNumber, "a carriage return inside a line, not at its end");
        // Just one leading space or tab is dropped, so a second one belongs to the value. On the
        // first line there is nothing to continue, so it is kept as a line of its own and refused
        // by ValueStart.
        if (!physical.empty() && (physical[0] == ' ' || physical[0] == '\t') && currentLine != 0) {
            current.append(physical.substr(1));
        } else {
            // A line is complete only once the next one is seen not to continue it, so the
            // previous line is handled here, under the number it started on.
            if (currentLine != 0 && !take(current, currentLine)) return result;
            current.assign(physical);
            currentLine = lineNumber;
        }
        if (end == text.size()) break;
        at = end + 1;
    }
    // The last line has no successor to trigger its handling in the loop.
    if (currentLine != 0 && !take(current, currentLine)) return result;
    if (!open.empty())
        return fail(open.back().line, "BEGIN:" + open.back().name + " has no END: the file is cut short");
    return result;
}

// The view points into line.text and lasts only as long as that string is unchanged. A malformed
// line and an empty value both give an empty view.
std::string_view ValueOf(const ContentLine& line) {
    size_t nameEnd = 0;
    const size_t start = ValueStart(line.text, nameEnd);
    return start == std::string_view::npos ? std::string_view() : std::string_view(line.text).substr(start);
}

std::string ParameterOf(const ContentLine& line, std::string_view parameter) {
    // Most lines have no parameters: their name is followed by the colon.
    if (line.text.size() > line.name.size() && line.text[line.name.size()] == ':' &&
        line.text.compare(0, line.name.size(), line.name) == 0)
        return {};
    size_t nameEnd = 0;
    const size_t valueStart = ValueStart(line.text, nameEnd);
    if (valueStart == std::string_view::npos) return {};
    // From the first semicolon up to, but not including, the colon before the value. ValueStart
    // has already checked that each parameter has its equals sign, which the scan below relies on.
    const std::string_view params = std::string_view(line.text).substr(nameEnd, valueStart - 1 - nameEnd);
    const std::string wanted = Upper(parameter);
    size_t i = 0;
    while (i < params.size() && params[i] == ';') {
        const size_t nameStart = ++i;
        while (i < params.size() && params[i] != '=') ++i;
        const std::string name = Upper(params.substr(nameStart, i - nameStart));
        const size_t valueAt = ++i;
        bool quoted = false;
        // A semicolon inside quotes does not end the parameter.
        while (i < params.size() && (quoted || params[i] != ';')) {
            if (params[i] == '"') quoted = !quoted;
            ++i;
        }
        std::string_view value = params.substr(valueAt, i - valueAt);
        if (name == wanted) {
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            return std::string(value);
        }
    }
    return {};
}

std::vector<std::string> ListValues(std::string_view value) {
    // Starts with one empty value, so an empty input gives one empty string, and "a,,b" gives
    // three values, the middle one empty.
    std::vector<std::string> values(1);
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // The character after the backslash is consumed here, so an escaped comma never reaches
        // the split below: "a\,b,c" gives "a,b" and "c". A backslash at the very end is kept.
        if (c == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            values.back() += next == 'n' || next == 'N' ? '\n' : next;
        } else if (c == ',') {
            values.emplace_back();
        } else {
            values.back() += c;
        }
    }
    return values;
}

std::string UnescapedText(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash in last place has nothing to escape and is copied as it is.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const char next = value[++i];
        if (next == 'n' || next == 'N')
            out += '\n';
        else if (next == '\\' || next == ';' || next == ',')
            out += next;
        else
            out.append({c, next});
    }
    return out;
}

// UnescapedText undoes this exactly. Apply it once only: a second pass would escape the
// backslashes added by the first.
std::string EscapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ';': out += "\\;"; break;
        case ',': out += "\\,"; break;
        case '\n': out += "\\n"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string WithParameter(const ContentLine& line, std::string_view parameter, std::string_view value) {
    size_t nameEnd = 0;
    const size_t valueStart = ValueStart(line.text, nameEnd);
    if (valueStart == std::string_view::npos) return line.text;
    const std::string_view text = line.text;
    const std::string wanted = Upper(parameter);
    size_t i = nameEnd;
    // The same walk as in ParameterOf, but on offsets into the whole line, so that the text on
    // both sides of the value can be kept. The colon at valueStart - 1 is the limit.
    while (i < valueStart - 1 && text[i] == ';') {
        const size_t nameStart = ++i;
        while (i < valueStart - 1 && text[i] != '=') ++i;
        const std::string name = Upper(text.substr(nameStart, i - nameStart));
        const size_t valueAt = ++i;
        bool quoted = false;
        while (i < valueStart - 1 && (quoted || text[i] != ';')) {
            if (text[i] == '"') quoted = !quoted;
            ++i;
        }
        if (name == wanted) {
            // Unquoted, one of these characters would end the value early when the line is read
            // again.
            const bool quote = value.find_first_of(":;,") != std::string_view::npos;
            return std::string(text.substr(0, valueAt)) + (quote ? "\"" : "") + std::string(value) + (quote ? "\"" : "") +
                   std::string(text.substr(i));
        }
    }
    return line.text;
}

std::string FoldedLine(std::string_view line) {
    std::string out;
    AppendFoldedLine(out, line);
    return out;
}

void AppendFoldedLine(std::string& out, std::string_view line) {
    // Each fold adds three octets and the end two: 200 octets of ASCII become pieces of 75, 74 and
    // 51, 208 octets in all.
    out.reserve(out.size() + line.size() + line.size() / (kFoldOctets - 1) * 3 + 2);
    size_t room = kFoldOctets;
    size_t i = 0;
    while (line.size() - i > room) {
        // The octet at cut would start the next piece. If it is the second byte of a character,
        // cut moves back by one and the whole character goes to the next line.
        size_t cut = i + room;
        // Back to the start of a UTF-8 character: continuation bytes are 10xxxxxx.
        while (cut > i && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        // Without this, a run of continuation bytes would leave cut at i and the loop would never
        // advance.
        if (cut == i) cut = i + room;  // not UTF-8 at all: cut where the octets end
        out.append(line.substr(i, cut - i));
        out += "\r\n ";
        i = cut;
        room = kFoldOctets - 1;  // the space that starts a continuation counts
    }
    out.append(line.substr(i));
    out += "\r\n";
}

std::string Unfolded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            if (i + 2 < text.size() && (text[i + 2] == ' ' || text[i + 2] == '\t')) {
                // With the loop's own step this skips CR, LF and the one space or tab, joining the
                // two pieces.
                i += 2;
                continue;
            }
            ++i;
            continue;
        }
        if (text[i] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace dev
