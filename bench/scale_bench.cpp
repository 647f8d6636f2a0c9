// Single actions at every size of store, inside the program once its form is idle, at 1,000,
// 100,000 and 1,000,000 tasks:
// - DownKey: one DOWN key in the task list, from a row in the middle of the list, with the
//   repaint it makes invalid; the cost should not grow with the list.
// - Add: one task added from the entry row, the program's own refill of the whole list and the
//   repaint included; the store grows by one task an iteration.
//
//   cmake --preset bench && ninja -C build-bench scale_bench && build-bench/bench/scale_bench
#include <benchmark/benchmark.h>
#include <commctrl.h>

#include <filesystem>
#include <functional>
#include <string>

#include "bench_store.h"
#include "device/device.h"
#include "kernel/module.h"
#include "shell/shell_state.h"
#include "user/window_object.h"

extern "C" const unsigned char murrelin_scale_bench_resources[];
extern "C" const size_t murrelin_scale_bench_resources_size;
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace {

constexpr int kSubjectId = 1001;  // the program's entry row
constexpr int kListId = 1006;     // the program's task list
constexpr UINT kAddCommand = 40001;

// Runs the measurement at the program's first idle moment, then closes its form.
class WhenIdle : public dev::InputSource {
public:
    explicit WhenIdle(std::function<void()> run) : run_(std::move(run)) {}
    bool WaitForInput() override {
        if (ran_) return false;
        ran_ = true;
        run_();
        PostMessageW(dev::ActiveForm(), WM_CLOSE, 0, 0);
        return true;
    }

private:
    std::function<void()> run_;
    bool ran_ = false;
};

void PaintAll() {
    while (dev::PaintInvalidWindows()) {
    }
}

// Starts the program on a store of state.range(0) tasks and runs `measure` with its form once idle.
void WithProgram(benchmark::State& state, const std::function<void(HWND form)>& measure) {
    dev::DeviceOptions options;
    options.storePath = PreparedStore(int(state.range(0)));
    options.programPath = BenchProgramPath();
    dev::StartDevice(options);
    dev::ResetModules();
    HINSTANCE program = dev::RegisterModule(options.programPath, murrelin_scale_bench_resources,
                                            murrelin_scale_bench_resources_size);
    dev::SetProgramModule(program);
    WhenIdle idle([&] { measure(dev::ActiveForm()); });
    dev::SetInputSource(&idle);
    static WCHAR commandLine[] = u"";
    WinMain(program, nullptr, commandLine, SW_SHOW);
    dev::SetInputSource(nullptr);
    dev::StopDevice();
}

void FocusRow(HWND list, int row) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&item));
    SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
    PaintAll();
}

void DownKey(benchmark::State& state) {
    WithProgram(state, [&](HWND form) {
        HWND list = GetDlgItem(form, kListId);
        SetFocus(list);
        const int rows = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        const int middle = rows / 2;
        FocusRow(list, middle);
        int focused = middle;
        for (auto _ : state) {
            if (focused >= rows - 2) {
                state.PauseTiming();
                FocusRow(list, middle);
                focused = middle;
                state.ResumeTiming();
            }
            dev::PostKey(VK_DOWN, {});
            dev::PumpMessages();
            PaintAll();
            ++focused;
        }
        state.counters["rows"] = rows;
        if (SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED) != focused)
            state.SkipWithError("the focus is not where the keys took it");
    });
}

void Add(benchmark::State& state) {
    WithProgram(state, [&](HWND form) {
        HWND subject = GetDlgItem(form, kSubjectId);
        for (auto _ : state) {
            SetWindowTextW(subject, u"An added task");
            SendMessageW(form, WM_COMMAND, MAKEWPARAM(kAddCommand, 0), 0);
            PaintAll();
        }
        state.counters["rows"] = double(SendMessageW(GetDlgItem(form, kListId), LVM_GETITEMCOUNT, 0, 0));
    });
}

void Sizes(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(100000)->Arg(1000000); }

BENCHMARK(DownKey)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(Add)->Apply(Sizes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int n : {1000, 100000, 1000000}) std::filesystem::remove(StoreFileFor(n));
    return 0;
}
