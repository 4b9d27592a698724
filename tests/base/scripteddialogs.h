// A file-dialog fake for tests: while it lives, every file and folder dialog
// is answered from a script instead of shown.
#pragma once

#include "base/filename.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {

// Answers each dialog with the next scripted path (nothing = cancel) and
// keeps the requests it was shown; a dialog past the script fails the test
// and is cancelled.
class TScriptedFileDialogs : public IFileDialogs {
public:
    TScriptedFileDialogs() : mPrevious(SetFileDialogs(this)) {}
    ~TScriptedFileDialogs() override { SetFileDialogs(mPrevious); }

    bool AskFile(const TFileDialogRequest& request, TStr& path) override
    {
        requests.push_back(request);
        return Answer(path);
    }
    bool AskFolder(const TStr& title, bool includeFiles, TStr& path) override
    {
        folderTitles.push_back(title.Std() + (includeFiles ? " +files" : ""));
        return Answer(path);
    }

    std::vector<std::optional<std::string>> answers;
    std::vector<TFileDialogRequest> requests;
    std::vector<std::string> folderTitles;

private:
    bool Answer(TStr& path)
    {
        if (answers.empty()) {
            ADD_FAILURE() << "a file dialog opened that the test did not expect";
            return false;
        }
        std::optional<std::string> answer = answers.front();
        answers.erase(answers.begin());
        if (answer)
            path = answer->c_str();
        return answer.has_value();
    }
    IFileDialogs* mPrevious;
};

} // namespace qv
