// Modules of the device: the program and any other image whose resources the device holds.
// A module is a host path (what GetModuleFileNameW shows) and the bytes of its compiled resources.
#pragma once
#include <windows.h>

#include <string>

namespace dev {

// Registers a module image (the bytes of a compiled .res; they are copied) and returns its
// instance handle, a distinct non-null value per module. The first module registered after a
// reset becomes the program. A malformed image registers nothing: the result is NULL and
// ModuleError() says why.
HINSTANCE RegisterModule(const std::string& hostPath, const unsigned char* res, size_t size);
// Why the last RegisterModule failed (empty after a success).
const std::string& ModuleError();
void SetProgramModule(HINSTANCE instance);
HINSTANCE ProgramModule();
// Forgets every module; the next one registered is the program.
void ResetModules();

// The device's user-interface language, which FindResourceW tries after the neutral language.
// The device starts in U.S. English (0x0409).
void SetUiLanguage(WORD language);
WORD UiLanguage();

// The data of a resource of a module (NULL: the program), found as FindResourceW finds it.
// Returns false, leaving the outputs alone, when there is no such module or resource.
bool FindResourceData(HMODULE module, LPCWSTR type, LPCWSTR name, const void** data, DWORD* size);

// The file name that GetModuleFileNameW shows for a host path: the path as UTF-16, with ".exe"
// added when the host file name has no extension, since program files on the device end in .exe.
std::u16string ProgramFileName(const std::string& hostPath);

}  // namespace dev
