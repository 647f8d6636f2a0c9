#include "host/tool/task_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "kernel/clock.h"
#include "kernel/unicode.h"
#include "pim/ical/ical_values.h"
#include "pim/ical/task_ical.h"

namespace dev {

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Walks UTF-16 by code point; a lone surrogate comes out as itself with lone = true.
template <class Visit>
void ForEachCodePoint(std::u16string_view text, Visit visit) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            visit(char32_t(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00)), false);
            ++i;
        } else {
            visit(char32_t(c), IsHigh(c) || IsLow(c));
        }
    }
}

void AppendJsonString(std::string& out, std::u16string_view text) {
    out += '"';
    ForEachCodePoint(text, [&](char32_t cp, bool lone) {
        char escape[8];
        switch (cp) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
        }
        if (cp < 0x20 || lone || (cp >= 0x7F && cp <= 0x9F)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(cp));
            out += escape;
        } else {
            AppendUtf8(out, cp);
        }
    });
    out += '"';
}

void AppendDate(std::string& out, const std::optional<DATE>& date) {
    if (!date) {
        out += "null";
        return;
    }
    std::string text = DateText(*date);
    if (!text.empty()) {
        out += '"' + text + '"';
        return;
    }
    char number[40];
    std::snprintf(number, sizeof number, "%.17g", *date);
    out += number;
}

// A small reader of one JSON object of the exchange format.
class JsonLineReader {
public:
    explicit JsonLineReader(std::string_view text) : s_(text) {}

    bool Fail(std::string message) {
        if (why_.empty()) why_ = std::move(message);
        return false;
    }
    const std::string& Why() const { return why_; }

    void SkipSpace() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
    }
    bool Take(char c) {
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool AtEnd() {
        SkipSpace();
        return pos_ == s_.size();
    }
    bool Peek(char c) {
        SkipSpace();
        return pos_ < s_.size() && s_[pos_] == c;
    }
    bool TakeWord(std::string_view word) {
        SkipSpace();
        if (s_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool ReadHex4(char16_t& unit) {
        if (pos_ + 4 > s_.size()) return Fail("an escape \\u needs four hex digits");
        unsigned value = 0;
        auto [end, ec] = std::from_chars(s_.data() + pos_, s_.data() + pos_ + 4, value, 16);
        if (ec != std::errc() || end != s_.data() + pos_ + 4) return Fail("an escape \\u needs four hex digits");
        pos_ += 4;
        unit = char16_t(value);
        return true;
    }

    bool ReadString(std::u16string& out) {
        out.clear();
        if (!Take('"')) return Fail("a text in double quotes was expected");
        size_t runStart = pos_;
        auto flushRun = [&](size_t end) {
            if (end == runStart) return true;
            if (!DecodeUtf8(s_.substr(runStart, end - runStart), out)) return Fail("a text is not valid UTF-8");
            return true;
        };
        while (pos_ < s_.size()) {
            unsigned char c = static_cast<unsigned char>(s_[pos_]);
            if (c == '"') {
                if (!flushRun(pos_)) return false;
                ++pos_;
                return true;
            }
            if (c < 0x20) return Fail("a text holds a control character that is not escaped");
            if (c != '\\') {
                ++pos_;
                continue;
            }
            if (!flushRun(pos_)) return false;
            ++pos_;
            if (pos_ >= s_.size()) break;
            char e = s_[pos_++];
            switch (e) {
            case '"': out += u'"'; break;
            case '\\': out += u'\\'; break;
            case '/': out += u'/'; break;
            case 'b': out += u'\b'; break;
            case 'f': out += u'\f'; break;
            case 'n': out += u'\n'; break;
            case 'r': out += u'\r'; break;
            case 't': out += u'\t'; break;
            case 'u': {
                char16_t unit;
                if (!ReadHex4(unit)) return false;
                out += unit;  // surrogates pass as they are, paired or not
                break;
            }
            default: return Fail(std::string("unknown escape \\") + e);
            }
            runStart = pos_;
        }
        return Fail("a text is not closed");
    }

    bool ReadNumber(double& value, bool& integral) {
        SkipSpace();
        size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
        integral = true;
        while (pos_ < s_.size() && ((s_[pos_] >= '0' && s_[pos_] <= '9') || s_[pos_] == '.' || s_[pos_] == 'e' ||
                                    s_[pos_] == 'E' || s_[pos_] == '+' || s_[pos_] == '-')) {
            if (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E') integral = false;
            ++pos_;
        }
        if (pos_ == start) return Fail("a number was expected");
        auto [end, ec] = std::from_chars(s_.data() + start, s_.data() + pos_, value);
        if (ec != std::errc() || end != s_.data() + pos_ || !std::isfinite(value)) return Fail("a number is not valid");
        return true;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
    std::string why_;
};

bool ReadBool(JsonLineReader& r, const std::string& key, bool& value) {
    if (r.TakeWord("true")) return value = true, true;
    if (r.TakeWord("false")) return value = false, true;
    return r.Fail("\"" + key + "\" must be true or false");
}

bool ReadDate(JsonLineReader& r, const std::string& key, std::optional<DATE>& value) {
    if (r.TakeWord("null")) {
        value.reset();
        return true;
    }
    if (r.Peek('"')) {
        std::u16string text;
        if (!r.ReadString(text)) return false;
        std::string ascii = Utf16ToUtf8(text);
        auto date = ParseDateText(ascii);
        if (!date) return r.Fail("\"" + key + "\" is not a date \"YYYY-MM-DD HH:MM:SS\": " + ascii);
        value = *date;
        return true;
    }
    double number = 0;
    bool integral = false;
    if (!r.ReadNumber(number, integral)) return r.Fail("\"" + key + "\" must be a date text, a number or null");
    value = DateFromInterface(number);
    return true;
}

bool ReadInteger(JsonLineReader& r, const std::string& key, int64_t low, int64_t high, int64_t& value) {
    double number = 0;
    bool integral = false;
    if (!r.ReadNumber(number, integral) || !integral || number < double(low) || number > double(high))
        return r.Fail("\"" + key + "\" must be a whole number from " + std::to_string(low) + " to " +
                      std::to_string(high));
    value = int64_t(number);
    return true;
}

// The task's kept iCalendar text, as list gives it: it must read as one task. The line's fields
// are the task's; the text gives what the device has no field for, with the task's SEQUENCE and
// CREATED (and its UID when the line gives none).
bool TakeKeptText(TaskRecord& task, std::string& why) {
    IcalFile kept = ReadKeptText(task.ical);
    if (!kept.error.empty() || kept.tasks.size() != 1) {
        why = "\"ical\" is not the iCalendar text of one task: " +
              (kept.error.empty() ? std::to_string(kept.tasks.size()) + " tasks" : kept.error);
        return false;
    }
    const TaskRecord& text = kept.tasks.front();
    if (task.uid.empty()) task.uid = text.uid;
    task.sequence = text.sequence;
    task.created = text.created;
    task.ical = text.ical;
    return true;
}

}  // namespace

std::optional<std::optional<DATE>> ParseDateText(std::string_view text) {
    auto digits = [&](size_t at, size_t count, int& value) { return ReadDigits(text, at, count, value); };
    SYSTEMTIME st{};
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (!digits(0, 4, y) || text.size() < 10 || text[4] != '-' || !digits(5, 2, mo) || text[7] != '-' ||
        !digits(8, 2, d))
        return std::nullopt;
    if (text.size() != 10) {
        if ((text.size() != 16 && text.size() != 19) || text[10] != ' ' || !digits(11, 2, h) || text[13] != ':' ||
            !digits(14, 2, mi))
            return std::nullopt;
        if (text.size() == 19 && (text[16] != ':' || !digits(17, 2, s))) return std::nullopt;
    }
    if (y < 100 || mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo) || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    st.wYear = WORD(y);
    st.wMonth = WORD(mo);
    st.wDay = WORD(d);
    st.wHour = WORD(h);
    st.wMinute = WORD(mi);
    st.wSecond = WORD(s);
    DATE date = 0;
    if (!SystemTimeToVariantTime(&st, &date)) return std::nullopt;
    return DateFromInterface(date);
}

std::string DateText(DATE date) {
    SYSTEMTIME st{};
    if (!VariantTimeToSystemTime(date, &st)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return text;
}

// A UTC time as iCalendar writes it in ISO 8601: YYYY-MM-DDTHH:MM:SSZ.
std::string UtcText(int64_t seconds) {
    SYSTEMTIME st{};
    if (!SystemTimeFromMilliseconds(seconds * 1000, st)) return "1970-01-01T00:00:00Z";
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                  st.wSecond);
    return text;
}

std::string TaskJsonLine(const TaskRecord& task) {
    std::string out = "{\"oid\":" + std::to_string(task.oid) + ",\"uid\":";
    AppendJsonString(out, Utf8ToUtf16(task.uid));
    out += ",\"modified\":\"" + UtcText(task.modified) + "\",\"subject\":";
    AppendJsonString(out, task.subject);
    out += ",\"categories\":";
    AppendJsonString(out, task.categories);
    out += ",\"due\":";
    AppendDate(out, task.due);
    out += ",\"start\":";
    AppendDate(out, task.start);
    out += ",\"reminder\":";
    AppendDate(out, task.reminder);
    out += std::string(",\"reminderSet\":") + (task.reminderSet ? "true" : "false");
    out += std::string(",\"complete\":") + (task.complete ? "true" : "false");
    out += ",\"completed\":";
    AppendDate(out, task.completed);
    out += ",\"importance\":" + std::to_string(task.importance) + ",\"note\":";
    AppendJsonString(out, task.note);
    out += ",\"ical\":";
    AppendJsonString(out, Utf8ToUtf16(task.ical));
    out += '}';
    return out;
}

std::optional<TaskRecord> ParseTaskJsonLine(std::string_view line, std::string& why) {
    JsonLineReader r(line);
    TaskRecord task;
    unsigned seen = 0;
    static constexpr const char* kKeys[] = {"oid",      "subject",     "categories", "due",
                                            "start",    "reminder",    "reminderSet", "complete",
                                            "completed", "importance", "note",        "uid",
                                            "modified", "ical"};
    bool ok = r.Take('{');
    if (!ok) r.Fail("a task must be a JSON object {...}");
    bool first = true;
    while (ok && !r.Take('}')) {
        if (!first && !r.Take(',')) {
            ok = r.Fail("a comma or } was expected");
            break;
        }
        first = false;
        std::u16string key16;
        if (!r.ReadString(key16) || !r.Take(':')) {
            ok = r.Fail("a \"key\": value pair was expected");
            break;
        }
        std::string key = Utf16ToUtf8(key16);
        size_t index = 0;
        while (index < std::size(kKeys) && key != kKeys[index]) ++index;
        if (index == std::size(kKeys)) {
            ok = r.Fail("unknown key \"" + key + "\"");
            break;
        }
        if (seen & (1u << index)) {
            ok = r.Fail("the key \"" + key + "\" comes twice");
            break;
        }
        seen |= 1u << index;
        int64_t number = 0;
        switch (index) {
        case 0:
            if (r.TakeWord("null")) {
                task.oid = 0;
            } else if ((ok = ReadInteger(r, key, INT32_MIN, INT32_MAX, number))) {
                if (number == 0) ok = r.Fail("\"oid\" 0 is never a task's oid");
                task.oid = LONG(number);
            }
            break;
        case 1: ok = r.ReadString(task.subject); break;
        case 2: ok = r.ReadString(task.categories); break;
        case 3: ok = ReadDate(r, key, task.due); break;
        case 4: ok = ReadDate(r, key, task.start); break;
        case 5: ok = ReadDate(r, key, task.reminder); break;
        case 6: ok = ReadBool(r, key, task.reminderSet); break;
        case 7: ok = ReadBool(r, key, task.complete); break;
        case 8: ok = ReadDate(r, key, task.completed); break;
        case 9:
            ok = ReadInteger(r, key, olImportanceLow, olImportanceHigh, number);
            task.importance = LONG(number);
            break;
        case 10: ok = r.ReadString(task.note); break;
        case 11: {
            std::u16string uid;
            ok = r.ReadString(uid);
            task.uid = Utf16ToUtf8(uid);  // empty: none, the store gives one
            break;
        }
        case 12: {
            // The time of the last change is the store's to keep: read and left.
            std::u16string ignored;
            ok = r.ReadString(ignored);
            break;
        }
        case 13: {
            std::u16string ical;
            ok = r.ReadString(ical);
            task.ical = Utf16ToUtf8(ical);
            break;
        }
        }
    }
    if (ok && !r.AtEnd()) ok = r.Fail("text follows the task's closing }");
    if (!ok) {
        why = r.Why().empty() ? "not a task" : r.Why();
        return std::nullopt;
    }
    if (!task.ical.empty() && !TakeKeptText(task, why)) return std::nullopt;
    return task;
}

}  // namespace dev
