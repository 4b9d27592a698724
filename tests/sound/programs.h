// Running the programs some tests compare with (sox, liblo's tools) by
// argument vector.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace qv {

// Starts a program with its arguments, standard output into `output` and
// errors into `errors` when given; answers its process id, -1 when it cannot
// start.
inline pid_t SpawnProgram(std::vector<std::string> args, const std::string& output, const std::string& errors = "")
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a program with its arguments, standard output into `output` when
// given; answers its exit status, -1 when it cannot start.
inline int RunProgram(std::vector<std::string> args, const std::string& output = "")
{
    const pid_t pid = SpawnProgram(std::move(args), output);
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return status == -1 ? -1 : WEXITSTATUS(status);
}

inline bool HaveSox() { return RunProgram({"sox", "--version"}, "/dev/null") == 0; }

// A program left running beside the test (a peer that listens), its standard
// output into `output` and its errors into `output` + ".err"; stopped by its
// process id when the test ends.
class TChildProcess {
public:
    TChildProcess(std::vector<std::string> args, const std::string& output)
        : mPid(SpawnProgram(std::move(args), output, output + ".err"))
    {
    }
    ~TChildProcess() { Stop(); }
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    void Stop()
    {
        if (mPid <= 0)
            return;
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

private:
    pid_t mPid = -1;
};

} // namespace qv
