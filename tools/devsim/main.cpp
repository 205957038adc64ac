// devsim --config FILE --state DIR [--exit-with-parent]
// Plays the devices of FILE on loopback until SIGINT or SIGTERM; writes each device's state
// to DIR/<name>.json and received files to DIR/<name>/. With --exit-with-parent it also stops
// when the process that started it dies, so a crashed test leaves no simulator behind.
#include "config.h"
#include "simulator.h"

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    std::string configPath, stateDir;
    bool exitWithParent = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--exit-with-parent")
            exitWithParent = true;
        else if (a == "--config" && i + 1 < argc)
            configPath = argv[++i];
        else if (a == "--state" && i + 1 < argc)
            stateDir = argv[++i];
        else {
            std::cerr << "usage: devsim --config FILE --state DIR\n";
            return 2;
        }
    }
    if (configPath.empty() || stateDir.empty()) {
        std::cerr << "usage: devsim --config FILE --state DIR\n";
        return 2;
    }

    devsim::SimConfig config;
    std::string error;
    if (!devsim::loadConfig(configPath, config, error)) {
        std::cerr << "devsim: " << error << '\n';
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(stateDir, ec);
    if (!std::filesystem::is_directory(stateDir)) {
        std::cerr << "devsim: cannot create state directory " << stateDir << '\n';
        return 2;
    }

    // Two listening sockets per device plus connections: lift the descriptor limit.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    // Stop requests are taken by sigwait below; every thread inherits the mask.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (exitWithParent) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0; // the parent is already gone
    }

    devsim::Simulator sim(std::move(config), stateDir);
    if (!sim.start(error)) {
        std::cerr << "devsim: " << error << '\n';
        return 2;
    }
    std::cout << "devsim ready" << std::endl;

    int sig = 0;
    sigwait(&stopSignals, &sig);
    sim.stop();
    return 0;
}
