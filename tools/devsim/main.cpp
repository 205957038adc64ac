// devsim --config FILE --state DIR [--control FILE] [--exit-with-parent]
// Plays the devices of FILE on loopback until SIGINT or SIGTERM; writes each device's state
// to DIR/<name>.json and received files to DIR/<name>/. With --exit-with-parent it also stops
// when the process that started it dies, so a crashed test leaves no simulator behind.
#include "config.h"
#include "simulator.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct DevsimOption {
    const char *name;
    const char *value;  // empty for a flag
    const char *text;
};

// The one list of options: --help and the man page are printed from it.
constexpr DevsimOption kOptions[] = {
    {"--config", "FILE", "the devices to play: a JSON file (see demo-lan.json in the sources)"},
    {"--state", "DIR", "folder for each device's state (DIR/<name>.json) and the files it receives (DIR/<name>/)"},
    {"--control", "FILE", "plug devices in and out while running: each line appended to FILE, \"plug NAME\" or "
                          "\"unplug NAME\", is carried out once, in order (read every 50 ms). A device with "
                          "\"plugged\": false in the configuration starts unplugged; an unplugged one answers "
                          "nothing and its connections are cut, a transfer or burn included. DIR/.control.json "
                          "counts the lines carried out (\"applied\") and those not understood (\"rejectedCount\"); "
                          "each device's state counts its \"plugIns\" (with their \"plugTimes\") and \"unplugs\""},
    {"--exit-with-parent", "", "stop as well when the process that started the simulator dies"},
    {"--help", "", "print this help and exit"},
};

constexpr const char *kSummary = "plays simulated recorders and cameras on loopback for Brevik's demo and tests";

void printUsage(std::ostream &out)
{
    out << "usage: devsim --config FILE --state DIR [--control FILE] [--exit-with-parent]\n";
}

void printHelp()
{
    printUsage(std::cout);
    std::cout << "devsim " << kSummary << " until SIGINT or SIGTERM.\n\noptions:\n";
    for (const DevsimOption &o : kOptions) {
        std::string names = std::string(o.name) + (*o.value ? std::string(" ") + o.value : std::string());
        names.resize(std::max<std::size_t>(names.size(), 22), ' ');
        // Long texts wrap at word ends under their start.
        std::string line = "  " + names + ' ';
        const std::size_t indent = line.size();
        std::string word;
        for (const char *c = o.text;; ++c) {
            if (*c && *c != ' ') {
                word += *c;
                continue;
            }
            if (line.size() + word.size() > 100 && line.size() > indent) {
                line.pop_back(); // the space before the word that wraps
                std::cout << line << '\n';
                line.assign(indent, ' ');
            }
            line += word + (*c ? " " : "");
            word.clear();
            if (!*c)
                break;
        }
        std::cout << line << '\n';
    }
}

std::string roff(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '-' || c == '\\')
            out += '\\';
        out += c == '\\' ? 'e' : c;
    }
    return out;
}

// devsim(1) in roff, from the same option list.
void printManPage()
{
    std::cout << ".TH DEVSIM 1 \"\" \"devsim\" \"User Commands\"\n"
              << ".SH NAME\ndevsim \\- " << roff(kSummary) << "\n"
              << ".SH SYNOPSIS\n.B devsim\n.B \\-\\-config\n.I FILE\n.B \\-\\-state\n.I DIR\n[\\fB\\-\\-control\\fR \\fIFILE\\fR] [\\fB\\-\\-exit\\-with\\-parent\\fR]\n"
              << ".SH DESCRIPTION\nEach device of the configuration answers the search broadcast and the device "
                 "protocol on its own loopback address until \\fBdevsim\\fR gets SIGINT or SIGTERM. It prints "
                 "\\(lqdevsim ready\\(rq once every device listens.\n"
              << ".SH OPTIONS\n";
    for (const DevsimOption &o : kOptions) {
        if (*o.value)
            std::cout << ".TP\n.BI \"" << roff(o.name) << " \" " << roff(o.value);
        else
            std::cout << ".TP\n.B " << roff(o.name);
        std::cout << '\n' << roff(o.text) << '\n';
    }
    std::cout << ".SH EXIT STATUS\n0 after a stop signal; 2 for bad arguments, an unreadable configuration or a "
                 "device that cannot listen.\n"
              << ".SH SEE ALSO\n.BR brevik (1),\n.BR brevikctl (1)\n";
}

} // namespace

int main(int argc, char **argv)
{
    std::string configPath, stateDir, controlPath;
    bool exitWithParent = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--exit-with-parent")
            exitWithParent = true;
        else if (a == "--help" || a == "-h") {
            printHelp();
            return 0;
        } else if (a == "--man") { // hidden: the build makes the man page with it
            printManPage();
            return 0;
        } else if (a == "--config" && i + 1 < argc)
            configPath = argv[++i];
        else if (a == "--state" && i + 1 < argc)
            stateDir = argv[++i];
        else if (a == "--control" && i + 1 < argc)
            controlPath = argv[++i];
        else {
            printUsage(std::cerr);
            return 2;
        }
    }
    if (configPath.empty() || stateDir.empty()) {
        printUsage(std::cerr);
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
    if (!controlPath.empty())
        sim.setControlFile(controlPath);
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
