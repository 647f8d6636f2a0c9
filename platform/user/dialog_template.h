// Classic dialog templates (DLGTEMPLATE followed by DLGITEMTEMPLATE records), parsed.
#pragma once
#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace dev {

// A name in a template: absent, an ordinal (0xFFFF followed by a WORD), or a text.
struct TemplateName {
    bool present = false;
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::u16string text;
};

struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    TemplateName windowClass;  // a predefined atom (0x0080 Button ...) or a class name
    TemplateName title;
    std::vector<BYTE> creationData;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    TemplateName menu;
    TemplateName windowClass;
    std::u16string title;
    bool hasFont = false;
    WORD pointSize = 0;
    std::u16string faceName;
    std::vector<DialogItemTemplate> items;
};

// Parses a template of at most `size` bytes; false with a reason when it is cut short or is
// an extended template (which this device's dialogs do not use).
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out, std::string* error);

// Why the last CreateDialogIndirectParamW failed (empty after a success), for the device to say
// when a program ends because its form could not be made.
const std::string& LastDialogFailure();
// Dialogs made since the device started (ResetDialogCount at each start).
int DialogsCreated();
void ResetDialogCount();

}  // namespace dev
