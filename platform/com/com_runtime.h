// The device's COM runtime: per-thread initialisation and the registry of in-process servers.
#pragma once
#include <objbase.h>

namespace dev {

// Makes an object of a registered class and gives out the asked interface (E_NOINTERFACE when
// the class has none of that id).
using InprocCreateFunction = HRESULT (*)(REFIID riid, void** ppv);

// Registers (or replaces) the server of a class; CoCreateInstance then reaches it.
void RegisterInprocServer(REFCLSID clsid, InprocCreateFunction create);
void UnregisterInprocServer(REFCLSID clsid);
bool InprocServerRegistered(REFCLSID clsid);

// How many times the calling thread has initialised COM without uninitialising it.
int ComInitCount();
// Forgets the calling thread's initialisation (a fresh device).
void ResetComRuntime();

}  // namespace dev
