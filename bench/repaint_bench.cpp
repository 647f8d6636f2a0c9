// Repainting the program's screen: FullRepaint invalidates every window on the screen (the chrome,
// the form and each of its controls, the list with 16 rows in view) and paints them all;
// RowRepaint changes the subject of one visible row, as a refreshed task would, and paints what
// that change made invalid. Both run inside the program, once its form is idle.
#include <benchmark/benchmark.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "bench_store.h"
#include "device/device.h"
#include "kernel/module.h"
#include "shell/shell_state.h"
#include "user/window_object.h"

extern "C" const unsigned char murrelin_repaint_bench_resources[];
extern "C" const size_t murrelin_repaint_bench_resources_size;
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace {

// 26 + 26 pixels of chrome, the entry rows and the list's header of 44, then 16 rows of 15 at
// 96 dpi: the list shows 16 whole rows.
constexpr int kScreenWidth = 240, kScreenHeight = 340;
constexpr int kVisibleRows = 16;
constexpr int kListId = 1006;  // the program's task list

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

void InvalidateTree(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) InvalidateTree(child);
}

void PaintAll() {
    while (dev::PaintInvalidWindows()) {
    }
}

// Starts the program on a store of 200 tasks and runs `measure` with its task list once idle.
void WithProgram(benchmark::State& state, const std::function<void(HWND list)>& measure) {
    dev::DeviceOptions options;
    options.screenWidth = kScreenWidth;
    options.screenHeight = kScreenHeight;
    options.storePath = PreparedStore(200);
    options.programPath = BenchProgramPath();
    dev::StartDevice(options);
    dev::ResetModules();
    HINSTANCE program = dev::RegisterModule(options.programPath, murrelin_repaint_bench_resources,
                                            murrelin_repaint_bench_resources_size);
    dev::SetProgramModule(program);
    WhenIdle idle([&] {
        HWND list = GetDlgItem(dev::ActiveForm(), kListId);
        int perPage = int(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
        if (perPage != kVisibleRows) {
            state.SkipWithError(("the list shows " + std::to_string(perPage) + " rows, not 16").c_str());
            for (auto _ : state) {
            }
            return;
        }
        state.counters["visibleRows"] = perPage;
        measure(list);
    });
    dev::SetInputSource(&idle);
    static WCHAR commandLine[] = u"";
    WinMain(program, nullptr, commandLine, SW_SHOW);
    dev::SetInputSource(nullptr);
    dev::StopDevice();
}

void FullRepaint(benchmark::State& state) {
    WithProgram(state, [&](HWND) {
        for (auto _ : state) {
            for (HWND top : dev::TopLevelWindows()) InvalidateTree(top);
            PaintAll();
        }
    });
}

void RowRepaint(benchmark::State& state) {
    WithProgram(state, [&](HWND list) {
        static WCHAR texts[2][16] = {u" Changed task", u" Changed again"};
        int flip = 0;
        for (auto _ : state) {
            LVITEMW item{};
            item.iSubItem = 0;
            item.pszText = texts[flip ^= 1];
            SendMessageW(list, LVM_SETITEMTEXTW, 5, LPARAM(&item));
            PaintAll();
        }
    });
}

BENCHMARK(FullRepaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(RowRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
