// The program's first fill of the task list against the store-only read of the same tasks.
// FirstFill starts the program on a store of N tasks and stops the clock when the program is
// first idle: its form made, the settings read, the store opened, the list filled and laid out.
// StartWithoutFill is the same start whose fill finds no items; the difference is the fill.
// StoreRead is what the fill asks of the store alone: get_Items, the two sorts, and the five
// values the fill reads from every task.
#include <benchmark/benchmark.h>
#include <pimstore.h>

#include <chrono>

#include "bench_store.h"
#include "device/device.h"
#include "kernel/module.h"
#include "pim/pim_objects.h"
#include "user/window_object.h"
#include "shell/shell_state.h"

extern "C" const unsigned char murrelin_bench_resources[];
extern "C" const size_t murrelin_bench_resources_size;
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace {

// Stops the clock at the program's first idle moment, then closes its form.
class FirstIdle : public dev::InputSource {
public:
    bool WaitForInput() override {
        if (!stopped_) {
            stopped_ = true;
            elapsed = std::chrono::steady_clock::now() - started;
            PostMessageW(dev::ActiveForm(), WM_CLOSE, 0, 0);
            return true;
        }
        return false;
    }
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::duration elapsed{};

private:
    bool stopped_ = false;
};

void RunProgramStart(benchmark::State& state, const std::vector<std::string>& faults) {
    const int count = int(state.range(0));
    dev::DeviceOptions options;
    options.faults = faults;
    options.storePath = PreparedStore(count);
    options.programPath = BenchProgramPath();
    for (auto _ : state) {
        dev::StartDevice(options);
        dev::ResetModules();
        HINSTANCE program = dev::RegisterModule(options.programPath, murrelin_bench_resources, murrelin_bench_resources_size);
        dev::SetProgramModule(program);
        FirstIdle idle;
        dev::SetInputSource(&idle);
        static WCHAR commandLine[] = u"";
        idle.started = std::chrono::steady_clock::now();
        WinMain(program, nullptr, commandLine, SW_SHOW);
        dev::SetInputSource(nullptr);
        dev::StopDevice();
        state.SetIterationTime(std::chrono::duration<double>(idle.elapsed).count());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void FirstFill(benchmark::State& state) { RunProgramStart(state, {}); }

// The same start with the Tasks folder refusing its items: everything but the fill itself, so
// that FirstFill - StartWithoutFill is the fill's own time.
void StartWithoutFill(benchmark::State& state) { RunProgramStart(state, {"get-items"}); }

void StoreRead(benchmark::State& state) {
    const int count = int(state.range(0));
    StoreSession session(count);
    if (!session.Ok()) {
        state.SkipWithError("cannot log on to the store");
        return;
    }
    IFolder* folder = session.Folder();
    for (auto _ : state) {
        IPOutlookItemCollection* items = nullptr;
        folder->get_Items(&items);
        items->Sort(u"[DueDate]", VARIANT_TRUE);
        items->Sort(u"[Categories]", VARIANT_FALSE);
        int n = 0;
        items->get_Count(&n);
        for (int i = 1; i <= n; ++i) {
            ITask* t = nullptr;
            items->Item(i, reinterpret_cast<IDispatch**>(&t));
            VARIANT_BOOL complete = 0;
            BSTR subject = nullptr, categories = nullptr;
            LONG oid = 0;
            DATE due = 0;
            t->get_Complete(&complete);
            t->get_Subject(&subject);
            t->get_Oid(&oid);
            t->get_DueDate(&due);
            t->get_Categories(&categories);
            benchmark::DoNotOptimize(complete + oid + due + subject[0] + categories[0]);
            SysFreeString(subject);
            SysFreeString(categories);
            t->Release();
        }
        items->Release();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}
BENCHMARK(FirstFill)->Apply(Sizes)->UseManualTime();
BENCHMARK(StartWithoutFill)->Apply(Sizes)->UseManualTime();
BENCHMARK(StoreRead)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
