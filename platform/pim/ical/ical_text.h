// iCalendar text as lines: a file's content lines unfolded, with the line of the file each began
// on, nested in their BEGIN/END components. libical reads and writes the values; this keeps the
// lines themselves, so that what the store has no field for is written back exactly as it came
// (libical writes some properties in its own way: RRULE's parts in its own order, unknown
// parameters left out, escaped commas in CATEGORIES taken apart), and so that an error can name
// the file's line.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

struct ContentLine {
    std::string text;  // the line unfolded, without its line break; its name in upper case
    std::string name;  // the property's name, upper case: "SUMMARY", "X-FOO", "BEGIN"
    int line = 0;      // the file's line (1-based, before unfolding) that the content line starts on
};

struct TextComponent {
    std::string name;  // "VCALENDAR", "VTODO", "VALARM" ...
    int line = 0;      // its BEGIN line
    int endLine = 0;   // its END line
    std::vector<ContentLine> properties;
    std::vector<TextComponent> children;

    // The component as content lines, BEGIN to END, each ended by CRLF, unfolded.
    std::string Text() const;
    void AppendTo(std::string& out) const;  // the same, at the end of out
};

struct CalendarText {
    std::vector<TextComponent> components;  // the file's top-level components
    std::string error;                      // empty when the file could be read
    int errorLine = 0;
};

// Splits a file into its components. A line that is no content line (no name, no colon, a
// parameter without a value), an END that closes nothing or not the component open, and a
// component left open at the end of the file are errors naming the line.
CalendarText ReadCalendarText(std::string_view text);

// Reads as ReadCalendarText does, but hands each component that lies directly inside a top-level
// one to takeChild as soon as its END is read, with that top-level component (its name, line and
// the properties read so far), instead of keeping it, so that a large file is never held whole.
// takeChild returns false to stop the reading; the result then holds no error of its own.
using TakeComponent = std::function<bool(const TextComponent& top, TextComponent& child)>;
CalendarText ReadCalendarText(std::string_view text, const TakeComponent& takeChild);
// The same, reading a text given in blocks, so that a large file is never held whole: next
// returns each block in turn (valid until next is called again), and an empty one at the end.
using NextBlock = std::function<std::string_view()>;
CalendarText ReadCalendarText(const NextBlock& next, const TakeComponent& takeChild);

// The value of a content line: what follows the first colon outside quotes.
std::string_view ValueOf(const ContentLine& line);
// The value of one of the line's parameters ("TZID"), without its quotes; empty when it has none.
std::string ParameterOf(const ContentLine& line, std::string_view parameter);
// The values of a list value (CATEGORIES), split at the commas that are not escaped, each
// with its escapes undone (\, \; \\ \n).
std::vector<std::string> ListValues(std::string_view value);
// A TEXT value with its escapes undone (\, \; \\ \n \N); a backslash before any other
// character stands for itself.
std::string UnescapedText(std::string_view value);
// A text as a TEXT value: backslash, semicolon and comma escaped, a line feed written \n.
std::string EscapedText(std::string_view text);
// The line with the parameter's value replaced (the parameter must be there): a time zone
// renamed.
std::string WithParameter(const ContentLine& line, std::string_view parameter, std::string_view value);

// A content line folded for the file: lines of at most 75 octets, a UTF-8 character never cut,
// each continuation starting with a space, each line ended by CRLF.
std::string FoldedLine(std::string_view line);
void AppendFoldedLine(std::string& out, std::string_view line);  // the same, at the end of out
// A line as libical wrote it (folded its own way, CRLF-ended): one unfolded line.
std::string Unfolded(std::string_view text);

}  // namespace dev
