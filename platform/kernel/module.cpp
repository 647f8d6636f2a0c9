// The module table, the program's file name, and resource lookup.
#include "kernel/device_state.h"
#include "module.h"

#include <memory>
#include <vector>

#include "kernel/host_text.h"
#include "kernel/recorder.h"
#include "kernel/resource_image.h"

namespace dev {

namespace {

struct Module {
    HINSTANCE handle;
    std::string hostPath;
    std::vector<unsigned char> image;
    std::vector<ResourceEntry> resources;
};

struct ModuleTable {
    std::vector<std::unique_ptr<Module>> modules;
    HINSTANCE program = nullptr;
    std::string error;
    WORD uiLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
};

// Handles keep counting across resets and starts of the device, so a handle from before never
// names a new module. They start where program images are based on the device and step by 64 KB.
ULONG_PTR nextModuleHandle = 0x00010000;

ModuleTable& Modules() {
    static DeviceState<ModuleTable> table;
    return *table;
}

Module* FindModule(HMODULE handle) {
    ModuleTable& t = Modules();
    if (!handle) handle = t.program;
    for (auto& m : t.modules)
        if (m->handle == handle) return m.get();
    return nullptr;
}

// The module and entry an HRSRC names, or null.
const ResourceEntry* FindEntry(HRSRC resource, Module** owner) {
    for (auto& m : Modules().modules) {
        for (const ResourceEntry& e : m->resources) {
            if (reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(&e)) == resource) {
                if (owner) *owner = m.get();
                return &e;
            }
        }
    }
    return nullptr;
}

const ResourceEntry* FirstWithLanguage(const Module& m, const ResourceId& type, const ResourceId& name,
                                       bool (*accept)(WORD entry, WORD wanted), WORD wanted) {
    for (const ResourceEntry& e : m.resources)
        if (e.type.Matches(type) && e.name.Matches(name) && accept(e.language, wanted)) return &e;
    return nullptr;
}

bool ExactLanguage(WORD entry, WORD wanted) { return entry == wanted; }
bool SamePrimaryLanguage(WORD entry, WORD wanted) { return PRIMARYLANGID(entry) == PRIMARYLANGID(wanted); }
bool AnyLanguage(WORD, WORD) { return true; }

// FindResourceW's order: the neutral language first (a resource meant for every language), then
// the device's UI language, then whatever language the module has it in (the first in the image),
// so that a program whose resources are all in one language finds them on any device.
const ResourceEntry* LookupForDevice(const Module& m, const ResourceId& type, const ResourceId& name) {
    if (auto e = FirstWithLanguage(m, type, name, ExactLanguage, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL))) return e;
    if (auto e = FirstWithLanguage(m, type, name, ExactLanguage, Modules().uiLanguage)) return e;
    return FirstWithLanguage(m, type, name, AnyLanguage, 0);
}

// FindResourceExW's order: the exact language, then another sub-language of the same primary
// language (its neutral sub-language first), then the neutral language.
const ResourceEntry* LookupForLanguage(const Module& m, const ResourceId& type, const ResourceId& name, WORD lang) {
    if (auto e = FirstWithLanguage(m, type, name, ExactLanguage, lang)) return e;
    WORD primary = MAKELANGID(PRIMARYLANGID(lang), SUBLANG_NEUTRAL);
    if (auto e = FirstWithLanguage(m, type, name, ExactLanguage, primary)) return e;
    if (auto e = FirstWithLanguage(m, type, name, SamePrimaryLanguage, lang)) return e;
    return FirstWithLanguage(m, type, name, ExactLanguage, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

HRSRC ToHandle(const ResourceEntry* e) { return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(e)); }

}  // namespace

HINSTANCE RegisterModule(const std::string& hostPath, const unsigned char* res, size_t size) {
    ModuleTable& t = Modules();
    auto m = std::make_unique<Module>();
    m->hostPath = hostPath;
    if (size > 0 && res) m->image.assign(res, res + size);
    if (!ParseResourceImage(m->image.data(), size > 0 && !res ? size : m->image.size(), m->resources, t.error))
        return nullptr;
    m->handle = reinterpret_cast<HINSTANCE>(nextModuleHandle);
    nextModuleHandle += 0x10000;
    if (!t.program) t.program = m->handle;
    t.modules.push_back(std::move(m));
    return t.modules.back()->handle;
}

const std::string& ModuleError() { return Modules().error; }

void SetProgramModule(HINSTANCE instance) { Modules().program = instance; }

HINSTANCE ProgramModule() { return Modules().program; }

void ResetModules() {
    ModuleTable& t = Modules();
    t.modules.clear();
    t.program = nullptr;
    t.error.clear();
}

void SetUiLanguage(WORD language) { Modules().uiLanguage = language; }

WORD UiLanguage() { return Modules().uiLanguage; }

bool FindResourceData(HMODULE module, LPCWSTR type, LPCWSTR name, const void** data, DWORD* size) {
    Module* m = FindModule(module);
    if (!m || !type || !name) return false;
    const ResourceEntry* e = LookupForDevice(*m, ResourceId::FromArgument(type), ResourceId::FromArgument(name));
    if (!e) return false;
    if (data) *data = m->image.data() + e->dataOffset;
    if (size) *size = e->dataSize;
    return true;
}

std::u16string ProgramFileName(const std::string& hostPath) {
    std::u16string path = HostPathToDevice(hostPath);
    size_t slash = path.find_last_of(u'/');
    size_t base = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of(u'.');
    // A dot opens an extension when it is neither the first character of the file name (a hidden
    // file) nor its last.
    bool hasExtension = dot != std::u16string::npos && dot > base && dot + 1 < path.size();
    if (!hasExtension) path += u".exe";
    return path;
}

}  // namespace dev

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    dev::RecordCall("GetModuleFileNameW");
    dev::Module* m = dev::FindModule(hModule);
    if (!m) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::u16string name = m->handle == dev::ProgramModule() ? dev::ProgramFileName(m->hostPath)
                                                            : dev::HostPathToDevice(m->hostPath);
    DWORD n = static_cast<DWORD>(name.size());
    if (n > nSize - 1) {
        // Cut to the buffer, terminated; the caller sees the length copied.
        n = nSize - 1;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    }
    name.copy(lpFilename, n);
    lpFilename[n] = 0;
    return n;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    if (!lpModuleName) return dev::ProgramModule();
    // A module by its file name (the last part of its path), ignoring case; the program answers
    // to its name with or without the ".exe" the device shows.
    std::u16string_view wanted(lpModuleName, dev::WideLength(lpModuleName));
    auto fileName = [](const std::u16string& path) { return path.substr(path.find_last_of(u'/') + 1); };
    for (auto& m : dev::Modules().modules) {
        std::u16string host = fileName(dev::HostPathToDevice(m->hostPath));
        bool program = m->handle == dev::ProgramModule();
        if (dev::EqualIgnoringCase(wanted, host) ||
            (program && dev::EqualIgnoringCase(wanted, fileName(dev::ProgramFileName(m->hostPath)))))
            return m->handle;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    dev::RecordCall("FindResourceW");
    dev::Module* m = dev::FindModule(hModule);
    if (!m) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return nullptr;
    }
    if (!lpName || !lpType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const dev::ResourceEntry* e =
        dev::LookupForDevice(*m, dev::ResourceId::FromArgument(lpType), dev::ResourceId::FromArgument(lpName));
    if (!e) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return nullptr;
    }
    return dev::ToHandle(e);
}

HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
    dev::RecordCall("FindResourceExW");
    dev::Module* m = dev::FindModule(hModule);
    if (!m) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return nullptr;
    }
    if (!lpName || !lpType) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const dev::ResourceEntry* e = dev::LookupForLanguage(*m, dev::ResourceId::FromArgument(lpType),
                                                         dev::ResourceId::FromArgument(lpName), wLanguage);
    if (!e) {
        SetLastError(ERROR_RESOURCE_NOT_FOUND);
        return nullptr;
    }
    return dev::ToHandle(e);
}

// A loaded resource is its data within the module's image; it lives as long as the module.
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
    dev::RecordCall("LoadResource");
    dev::Module* owner = nullptr;
    const dev::ResourceEntry* e = hResInfo ? dev::FindEntry(hResInfo, &owner) : nullptr;
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return owner->image.data() + e->dataOffset;
}

DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    const dev::ResourceEntry* e = hResInfo ? dev::FindEntry(hResInfo, nullptr) : nullptr;
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return e->dataSize;
}

LPVOID WINAPI LockResource(HGLOBAL hResData) { return hResData; }
