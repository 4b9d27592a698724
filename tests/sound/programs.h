// Running the programs some tests compare with (sox) by argument vector.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qv {

// Runs a program with its arguments, standard output into `output` when
// given; answers its exit status, -1 when it cannot start.
inline int RunProgram(std::vector<std::string> args, const std::string& output = "")
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status == -1 ? -1 : WEXITSTATUS(status);
}

inline bool HaveSox() { return RunProgram({"sox", "--version"}, "/dev/null") == 0; }

} // namespace qv
