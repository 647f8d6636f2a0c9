// COM initialisation is counted per thread: the first CoInitializeEx picks the thread's mode,
// later ones in the same mode answer S_FALSE, a different mode RPC_E_CHANGED_MODE.
#include "com/com_runtime.h"

#include <cstdlib>
#include <vector>

#include "kernel/device_state.h"
#include "kernel/faults.h"
#include "kernel/recorder.h"

namespace dev {

namespace {

// The mode has meaning only while initCount is above zero; the next first initialisation
// overwrites it.
struct ThreadComState {
    int initCount = 0;
    DWORD mode = COINIT_MULTITHREADED;
};

// Each thread gets its own state, so no lock is needed and one thread's calls never count for
// another.
ThreadComState& CurrentThreadCom() {
    thread_local ThreadComState state;
    return state;
}

struct InprocServer {
    CLSID clsid;
    InprocCreateFunction create;
};

std::vector<InprocServer>& InprocServers() {
    static DeviceState<std::vector<InprocServer>> servers;
    return *servers;
}

// The pointer goes into the vector and is good only until a server is added or removed.
InprocServer* FindServer(REFCLSID clsid) {
    for (InprocServer& s : InprocServers())
        if (IsEqualGUID(s.clsid, clsid)) return &s;
    return nullptr;
}

// Multithreaded mode is the absence of this bit, so other flags in dwCoInit do not make two modes
// differ.
constexpr DWORD kThreadingBits = COINIT_APARTMENTTHREADED;

}  // namespace

// Replacing in place keeps one entry per class, which is why UnregisterInprocServer can stop at
// its first match.
void RegisterInprocServer(REFCLSID clsid, InprocCreateFunction create) {
    if (InprocServer* s = FindServer(clsid)) {
        s->create = create;
        return;
    }
    InprocServers().push_back({clsid, create});
}

void UnregisterInprocServer(REFCLSID clsid) {
    auto& all = InprocServers();
    for (auto it = all.begin(); it != all.end(); ++it)
        if (IsEqualGUID(it->clsid, clsid)) {
            all.erase(it);
            // The erase makes the iterator invalid, so the loop must not go on.
            return;
        }
}

bool InprocServerRegistered(REFCLSID clsid) { return FindServer(clsid) != nullptr; }

int ComInitCount() { return CurrentThreadCom().initCount; }

void ResetComRuntime() { CurrentThreadCom() = ThreadComState{}; }

}  // namespace dev

HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    dev::RecordCall("CoInitializeEx");
    if (dev::FaultActive("com-init")) return E_FAIL;
    if (pvReserved != nullptr) return E_INVALIDARG;
    dev::ThreadComState& com = dev::CurrentThreadCom();
    DWORD mode = dwCoInit & dev::kThreadingBits;
    if (com.initCount > 0) {
        // A refused mode leaves the count alone, so that call must not be paired with
        // CoUninitialize. Two multithreaded calls and one apartment call leave a count of 2.
        if (com.mode != mode) return RPC_E_CHANGED_MODE;
        ++com.initCount;
        return S_FALSE;
    }
    com.mode = mode;
    com.initCount = 1;
    return S_OK;
}

HRESULT WINAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void WINAPI CoUninitialize(void) {
    dev::RecordCall("CoUninitialize");
    dev::ThreadComState& com = dev::CurrentThreadCom();
    // The count stops at zero, so a surplus call cannot spoil the next initialisation.
    if (com.initCount > 0) --com.initCount;
}

HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
    dev::RecordCall("CoCreateInstance");
    // Checked before the result is cleared; every later failure then leaves the caller a null
    // pointer.
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (dev::CurrentThreadCom().initCount == 0) return CO_E_NOTINITIALIZED;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    // Only in-process servers exist on the device.
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    dev::InprocServer* server = dev::FindServer(rclsid);
    if (server == nullptr) return REGDB_E_CLASSNOTREG;
    HRESULT hr = server->create(riid, ppv);
    // Clears whatever a failing create function may have left in the result.
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

// A request for zero bytes takes one, since malloc(0) may answer null and look like a failure.
LPVOID WINAPI CoTaskMemAlloc(size_t cb) { return std::malloc(cb == 0 ? 1 : cb); }

void WINAPI CoTaskMemFree(LPVOID pv) { std::free(pv); }
