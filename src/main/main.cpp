// Process entry: command line, window, one of the three loops, shutdown.
#include "app/app.h"
#include "app/launch.h"
#include "app/platform_gfx.h"
#include "base/files.h"
#include "net/discover.h"
#include "screens/share.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <raylib.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_quit{false};
void on_signal(int) {
    g_quit.store(true);
}

void install_signal_handlers() {
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN); // sockets report EPIPE instead
}

#ifndef VEK_PLATFORM_DRM
// A named compositor, or the default socket in the runtime folder.
bool wayland_possible() {
    if (std::getenv("WAYLAND_DISPLAY")) return true;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    return run && ::access((std::string(run) + "/wayland-0").c_str(), F_OK) == 0;
}
#endif

void enter_shots_dir(const std::string& dir) {
    (void)make_dirs(dir); // realpath below fails for a folder that could not be made
    if (char* abs = realpath(dir.c_str(), nullptr)) {
        (void)!chdir(abs);
        std::free(abs);
    }
}
} // namespace

void run_screenshot_tour(AppState& st, FramePlatform& platform);

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    LaunchOptions opt = parse_command_line(args);
    if (opt.print_ip) {
        auto ip = discover_local_address();
        std::printf("%s\n", ip ? ip->c_str() : "none");
        return 0;
    }
    if (opt.print_keys) {
        std::printf("%s\n", keys_line(resolve_mapping_from_environment()).c_str());
        return 0;
    }
    if (opt.shots_dir) enter_shots_dir(*opt.shots_dir);
    install_signal_handlers();

#ifndef VEK_PLATFORM_DRM
    // Without a display SDL would fall back to an invisible offscreen driver.
    // Wayland is only tried when a compositor can be there, as its probe
    // writes to stderr otherwise.
    if (!std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", wayland_possible() ? "x11,wayland,kmsdrm" : "x11,kmsdrm", 1);
#endif
    SetTraceLogLevel(LOG_ERROR);
    SetConfigFlags(FLAG_VSYNC_HINT);
    InitWindow(opt.width, opt.height, "VEK Files PRO");
    if (!IsWindowReady()) {
        std::fputs("no display or DRM device available\n", stderr);
        return 1; // CloseWindow after a failed InitWindow is not safe
    }
    SetExitKey(0);
    SetTargetFPS(60);

    int status = 0;
    {
        auto st = std::make_unique<AppState>();
        update_screen_metrics(*st, static_cast<float>(GetScreenWidth()),
                              static_cast<float>(GetScreenHeight()));
        init_app_state(*st, opt.start_path);
        {
            RaylibPlatform platform; // its GPU resources go with it, while the window exists
            if (opt.shots_dir) {
                run_screenshot_tour(*st, platform);
            } else if (opt.serve) {
                start_sharing(*st);
                if (!st->share) {
                    std::fputs("could not start the file server\n", stderr);
                    status = 1;
                } else {
                    std::printf("serving %s\n", share_url(*st).c_str());
                    std::fflush(stdout);
                }
                auto t0 = std::chrono::steady_clock::now();
                while (status == 0) {
                    if (g_quit.load() || st->quit) break;
                    double elapsed =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    if (elapsed >= opt.serve_secs) break;
                    if (WindowShouldClose()) break;
                    if (!step_frame(*st, platform)) break;
                }
            } else {
                while (!g_quit.load() && !WindowShouldClose() && step_frame(*st, platform)) {
                }
            }
        }
        CloseWindow();
        stop_sharing(*st);
    } // the state's end stops the keep-awake child
    return status;
}
