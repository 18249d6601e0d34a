// SPDX-FileCopyrightText: 2026 Relay Control contributors
// SPDX-License-Identifier: MIT

#include "bench/measure.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

pid_t StartProgram(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &workingDir, const std::string &logFile)
{
    // The benchmark clicks at the windows' pixel positions: no scaling, whatever the caller has.
    const char *dropped[] = {
        "QT_QPA_PLATFORM=", "QT_SCALE_FACTOR=", "QT_SCREEN_SCALE_FACTORS=", "QT_FONT_DPI="};
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const bool drop =
            std::any_of(std::begin(dropped), std::end(dropped), [&](const char *name) {
                return std::strncmp(*entry, name, std::strlen(name)) == 0;
            });
        if (!drop)
            environment.emplace_back(*entry);
    }
    environment.emplace_back("QT_QPA_PLATFORM=xcb");
    std::vector<char *> envp;
    envp.reserve(environment.size() + 1);
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    argv.reserve(words.size() + 1);
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

void EndProgram(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::optional<Exited> RunToExit(const std::string &program,
                                const std::vector<std::string> &arguments,
                                const std::string &workingDir, const std::string &logFile)
{
    const auto from = std::chrono::steady_clock::now();
    const pid_t pid = StartProgram(program, arguments, workingDir, logFile);
    if (pid <= 0)
        return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Exited exited;
    exited.ms = Milliseconds(std::chrono::steady_clock::now() - from);
    exited.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return exited;
}

std::optional<CpuTime> ReadCpuTime(pid_t pid)
{
    clockid_t clock{};
    timespec used{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return std::nullopt;
    CpuTime cpu;
    cpu.onCpuMs = double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6;

    const std::string tasksPath = "/proc/" + std::to_string(pid) + "/task";
    DIR *tasks = opendir(tasksPath.c_str());
    if (!tasks)
        return std::nullopt;
    while (dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        // run time (ns), time waiting to run (ns), times run
        std::ifstream schedstat(tasksPath + "/" + task->d_name + "/schedstat");
        unsigned long long runNs = 0, waitNs = 0, runs = 0;
        if (schedstat >> runNs >> waitNs >> runs)
            cpu.runs += runs;
    }
    closedir(tasks);
    return cpu;
}

Cores UsableCores()
{
    Cores cores;
    cores.online = int(sysconf(_SC_NPROCESSORS_ONLN));
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cores;
    cores.usable = CPU_COUNT(&set);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        if (!cores.list.empty())
            cores.list += ",";
        cores.list += std::to_string(cpu);
        if (last > cpu)
            cores.list += "-" + std::to_string(last);
        cpu = last;
    }
    return cores;
}

namespace {

// The KiB of the first line of a /proc file that starts with field ("VmHWM:").
std::optional<double> ReadKiBField(const std::string &path, const std::string &field)
{
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size()));
    }
    return std::nullopt;
}

} // namespace

std::optional<double> ReadPeakRssKiB(pid_t pid)
{
    return ReadKiBField("/proc/" + std::to_string(pid) + "/status", "VmHWM:");
}

std::optional<double> ReadPrivateDirtyKiB(pid_t pid)
{
    return ReadKiBField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Private_Dirty:");
}

double Milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double LineMs(int bytes, int baud)
{
    return bytes * 10.0 * 1000.0 / baud;
}

Summary Summarise(std::vector<double> values)
{
    Summary summary;
    summary.count = values.size();
    if (values.empty())
        return summary;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    summary.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    summary.low = values.front();
    summary.high = values.back();
    return summary;
}
