// The interactive front ends' response: from the start of the device to the first presented
// frame, and from a key press to the next presented frame, in the window (SDL2; its offscreen
// driver when no display is named) and in the terminal (its input a pipe, its output
// /dev/null). Each iteration runs the whole program, from the device's start to its close. A
// minimal SDL program's first frame is measured beside the window's.
//
//   cmake --preset bench && ninja -C build-bench frontend_bench && build-bench/bench/frontend_bench
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "device/frontend.h"

extern "C" const unsigned char murrelin_frontend_bench_resources[];
extern "C" const size_t murrelin_frontend_bench_resources_size;
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nCmdShow);

namespace {

using Clock = std::chrono::steady_clock;

struct Timings {
    double startToFirstFrame = 0;  // seconds
    double keyToFrame = 0;
};

// What one run measures, step by step as frames are presented: the first frame, then a TAB
// (the focus moves on: both controls repaint), its frame, then the close.
class RunTimer {
public:
    RunTimer(std::function<void()> pressKey, std::function<void()> close)
        : pressKey_(std::move(pressKey)), close_(std::move(close)), start_(Clock::now()) {}
    void OnPresent() {
        const Clock::time_point now = Clock::now();
        if (step_ == 0) {
            timings.startToFirstFrame = std::chrono::duration<double>(now - start_).count();
            step_ = 1;
            keyAt_ = Clock::now();
            pressKey_();
        } else if (step_ == 1) {
            timings.keyToFrame = std::chrono::duration<double>(now - keyAt_).count();
            step_ = 2;
            close_();
        }
    }
    Timings timings;

private:
    std::function<void()> pressKey_, close_;
    Clock::time_point start_, keyAt_;
    int step_ = 0;
};

dev::ParseResult BenchOptions() {
    dev::ParseResult options = dev::ParseOptions({"--clock", "2026-03-14 09:30:00"});
    // The program's settings file is the one beside the built murrelin.
    options.device.programPath = MURRELIN_PROGRAM_PATH;
    static const std::string store = (std::filesystem::temp_directory_path() /
                                      ("murrelin_frontend_bench_" + std::to_string(getpid()) + ".db")).string();
    options.device.storePath = store;
    return options;
}

const dev::ProgramImage kProgram{&WinMain, murrelin_frontend_bench_resources, murrelin_frontend_bench_resources_size};

Timings RunWindow() {
    auto pushKey = [] {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_TAB;
        e.key.keysym.scancode = SDL_SCANCODE_TAB;
        SDL_PushEvent(&e);
    };
    auto pushQuit = [] {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
    };
    RunTimer timer(pushKey, pushQuit);
    dev::InteractiveHost host;
    host.onOpened = [&](dev::InteractiveFrontEnd& ui) { ui.SetPresentListener([&] { timer.OnPresent(); }); };
    std::string error;
    if (dev::RunInteractive(BenchOptions(), dev::FrontEnd::Window, kProgram, host, &error) != 0 || !error.empty())
        std::fprintf(stderr, "frontend_bench: the window run failed: %s\n", error.c_str());
    return timer.timings;
}

Timings RunTerminal() {
    int input[2];
    if (pipe(input) != 0) std::abort();
    int output = open("/dev/null", O_WRONLY);
    auto send = [&](const char* bytes) {
        ssize_t n = write(input[1], bytes, std::strlen(bytes));
        (void)n;
    };
    RunTimer timer([&] { send("\t"); }, [&] { send("\x03"); });  // TAB, then CTRL+C
    dev::InteractiveHost host;
    host.terminalIn = input[0];
    host.terminalOut = output;
    host.onOpened = [&](dev::InteractiveFrontEnd& ui) { ui.SetPresentListener([&] { timer.OnPresent(); }); };
    std::string error;
    if (dev::RunInteractive(BenchOptions(), dev::FrontEnd::Terminal, kProgram, host, &error) != 0 || !error.empty())
        std::fprintf(stderr, "frontend_bench: the terminal run failed: %s\n", error.c_str());
    close(input[0]);
    close(input[1]);
    close(output);
    return timer.timings;
}

// The least a program can do to show a frame: SDL's video started, a window of the device's
// size at scale 2, its surface filled and presented; then the window closed and SDL ended, as
// the device's window does. Side by side with the device's start to its first frame.
Timings RunMinimalSdl() {
    Timings t;
    const Clock::time_point start = Clock::now();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) std::abort();
    SDL_Window* window = SDL_CreateWindow("Minimal", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 480, 640, 0);
    if (!window) std::abort();
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
    SDL_UpdateWindowSurface(window);
    t.startToFirstFrame = std::chrono::duration<double>(Clock::now() - start).count();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return t;
}

template <Timings (*Run)(), double Timings::*Measured>
void BM_FrontEnd(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(Run().*Measured);
}

void SetUpWindowDriver() {
    // Without a display the window is SDL's offscreen one: the same surface, scaling and events.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
}

}  // namespace

BENCHMARK(BM_FrontEnd<RunWindow, &Timings::startToFirstFrame>)->Name("Window/StartToFirstFrame")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontEnd<RunMinimalSdl, &Timings::startToFirstFrame>)->Name("Window/MinimalSdlFirstFrame")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontEnd<RunWindow, &Timings::keyToFrame>)->Name("Window/KeyToFrame")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontEnd<RunTerminal, &Timings::startToFirstFrame>)->Name("Terminal/StartToFirstFrame")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontEnd<RunTerminal, &Timings::keyToFrame>)->Name("Terminal/KeyToFrame")->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    SetUpWindowDriver();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove(BenchOptions().device.storePath);
    return 0;
}
