/*
 * Exercises the COM runtime through its public calls: counted initialisation per thread, the
 * results of CoCreateInstance, and the faults and call records around them. A small counted class
 * is registered before each test and removed after it, and its live count shows whether objects
 * are released. The fixture also clears the thread's initialisation and the faults on both sides,
 * so the tests do not depend on their order.
 */
#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <thread>

#include "com/com_runtime.h"
#include "kernel/faults.h"
#include "kernel/recorder.h"

namespace {

// {6A3F0C1E-2B7D-4E59-9F1A-3C5D7E9B1A20}
constexpr CLSID kTestClass = {0x6A3F0C1E, 0x2B7D, 0x4E59, {0x9F, 0x1A, 0x3C, 0x5D, 0x7E, 0x9B, 0x1A, 0x20}};
// {0B4E6F81-93A2-4C7D-8E1F-2A3B4C5D6E7F}
constexpr CLSID kUnknownClass = {0x0B4E6F81, 0x93A2, 0x4C7D, {0x8E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x7F}};

// A counted object that offers IUnknown only.
struct CountedObject final : IUnknown {
    // A static inside a function, so the struct can be defined whole in one place; it counts the
    // objects that exist at the moment.
    static std::atomic<int>& Live() {
        static std::atomic<int> live{0};
        return live;
    }
    // Starts at 1 for the creator, which CreateCounted gives up again.
    std::atomic<ULONG> refs{1};
    CountedObject() { ++Live(); }
    ~CountedObject() { --Live(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
};

// After a successful query the count is 2, and the release leaves 1 for the caller. When the
// interface is refused the release takes the count from 1 to 0 and deletes the object, so nothing
// leaks.
HRESULT CreateCounted(REFIID riid, void** ppv) {
    auto* object = new CountedObject;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

class ComRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        dev::ResetComRuntime();
        dev::ClearFaults();
        dev::RegisterInprocServer(kTestClass, CreateCounted);
    }
    void TearDown() override {
        dev::UnregisterInprocServer(kTestClass);
        dev::ResetComRuntime();
        dev::ClearFaults();
    }
};

TEST_F(ComRuntime, InitialisationIsCountedPerThreadAndMode) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // Two, not three: the call with the changed mode was refused and not counted.
    EXPECT_EQ(dev::ComInitCount(), 2);
    // Starts as a value the call does not give, so a thread that never stored its result would
    // fail the check.
    HRESULT otherThread = E_UNEXPECTED;
    std::thread([&] {
        // The mode refused on the main thread is accepted here, because this thread has not
        // initialised COM yet.
        otherThread = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(otherThread, S_OK);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(dev::ComInitCount(), 0);
    CoUninitialize();  // one too many does no harm
    EXPECT_EQ(dev::ComInitCount(), 0);
    EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);
}

TEST_F(ComRuntime, CreateInstanceResults) {
    // Starts as a non-null pointer, so that the null check below proves the call cleared it.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);

    const struct {
        const char* what;
        CLSID clsid;
        DWORD context;
        IID iid;
        HRESULT expected;
    } kCases[] = {
        {"registered class", kTestClass, CLSCTX_INPROC_SERVER, IID_IUnknown, S_OK},
        {"unknown class", kUnknownClass, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
        {"unknown interface", kTestClass, CLSCTX_INPROC_SERVER, IID_IClassFactory, E_NOINTERFACE},
        {"no in-process context", kTestClass, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Again a non-null start, for the failing cases that must hand back null.
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        HRESULT hr = CoCreateInstance(c.clsid, nullptr, c.context, c.iid, reinterpret_cast<void**>(&object));
        EXPECT_EQ(hr, c.expected);
        if (SUCCEEDED(hr)) {
            ASSERT_NE(object, nullptr);
            // One live object and a release that returns 0 show that the caller holds the only
            // reference.
            EXPECT_EQ(CountedObject::Live(), 1);
            EXPECT_EQ(object->Release(), 0u);
        } else {
            EXPECT_EQ(object, nullptr);
        }
        // Also covers the refused interface, where an object is made and has to be gone again.
        EXPECT_EQ(CountedObject::Live(), 0);
    }
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
    CoUninitialize();
}

TEST_F(ComRuntime, FaultAndRecording) {
    dev::Recorder rec;
    {
        // The fault ends with this block; the create call after it fails because the thread was
        // never initialised.
        dev::ScopedFault fault("com-init");
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), E_FAIL);
        EXPECT_EQ(dev::ComInitCount(), 0);
    }
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &out), CO_E_NOTINITIALIZED);
    CoUninitialize();
    // Calls are recorded on entry, so the two that failed and the unmatched CoUninitialize all
    // appear, in order.
    EXPECT_EQ(rec.Calls(), (std::vector<std::string>{"CoInitializeEx", "CoCreateInstance", "CoUninitialize"}));
}

}  // namespace
