#include "base/shellopen.h"

#include <cctype>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace qv {

namespace {

// Runs xdg-open with the target as one argument and reaps it in the
// background, so that a handler that keeps it waiting holds nobody up.
class TXdgOpener : public IShellOpener {
public:
    void Open(const TStr& target) override
    {
        std::string argument = target.Std();
        char* argv[] = {const_cast<char*>("xdg-open"), argument.data(), nullptr};
        pid_t child = 0;
        if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0)
            return;
        std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    }
};

TXdgOpener gXdgOpener;
IShellOpener* gOpener = &gXdgOpener;

// The scheme of a URL ("https" of "https://x"), empty for a plain path.
std::string Scheme(const std::string& target)
{
    size_t colon = target.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(target[0])))
        return "";
    for (size_t i = 1; i < colon; ++i) {
        char c = target[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return "";
    }
    std::string scheme = target.substr(0, colon);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

} // namespace

IShellOpener* SetShellOpener(IShellOpener* opener)
{
    IShellOpener* previous = gOpener;
    gOpener = opener ? opener : &gXdgOpener;
    return previous == &gXdgOpener ? nullptr : previous;
}

int ShellOpen(const TStr& target)
{
    const std::string text = target.Std();
    if (text.empty())
        return 0;
    std::string scheme = Scheme(text);
    if (scheme == "https") {
        gOpener->Open(target);
    } else if (scheme.empty()) {
        // Absolute, so that no target reads as an option of the handler.
        std::error_code error;
        auto path = std::filesystem::absolute(text, error);
        if (!error)
            gOpener->Open(MakeStr(path.c_str()));
    }
    return 0;
}

int ShellOpenId(int id) { return ShellOpen(TStr(id)); }

} // namespace qv
