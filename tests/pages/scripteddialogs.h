// Modal dialogs and file dialogs run by script: the test's steps act on the
// open window (fill edits, tick boxes) and end it with OK or Cancel, and the
// file dialogs answer with the paths given, as a user would.
#pragma once

#include "base/filename.h"
#include "base/scratchfolder.h"
#include "frame/dialog.h"
#include "frame/scripteddialogs.h"
#include "sound/soundfiles.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>

#include <functional>
#include <stdexcept>
#include <vector>
#include <string>

namespace qv::test {

// File dialogs that answer with the next path given, or cancel when none
// is left, and keep what they were asked.
class TScriptedFiles : public IFileDialogs {
public:
    TScriptedFiles() : mPrevious(SetFileDialogs(this)) {}
    ~TScriptedFiles() override { SetFileDialogs(mPrevious); }
    TScriptedFiles(const TScriptedFiles&) = delete;
    TScriptedFiles& operator=(const TScriptedFiles&) = delete;

    bool AskFile(const TFileDialogRequest& request, TStr& path) override
    {
        titles.push_back(request.title.CStr());
        saves.push_back(request.save);
        if (answers.empty())
            return false;
        path = MakeStr(answers.front().c_str());
        answers.erase(answers.begin());
        return true;
    }
    bool AskFolder(const TStr&, bool, TStr&) override { return false; }

    std::vector<std::string> answers;
    std::vector<std::string> titles;
    std::vector<bool> saves;

private:
    IFileDialogs* mPrevious;
};

// A tenth of a second of mono silence as a WAV file in the folder.
inline std::string SilentWav(const TScratchFolder& folder, const std::string& leaf)
{
    const std::string path = folder / leaf;
    TScratchFolder::Put(path, Riff(Fmt(1, 44100, 16) + Chunk("data", std::string(2 * 4410, '\0'))));
    return path;
}

template <typename W> W& InDialog(QWidget& window, int id)
{
    auto* control = dynamic_cast<W*>(FindControl(window, id));
    if (!control)
        throw std::runtime_error("no control " + std::to_string(id));
    return *control;
}

// Types text into an edit as a user would: the edit reads it when left.
inline void TypeInto(QWidget& window, int id, const char* text)
{
    auto& edit = InDialog<QLineEdit>(window, id);
    edit.setText(QString::fromUtf8(text));
    edit.setModified(true);
}

inline QString Shown(QWidget& window, int id) { return InDialog<QLineEdit>(window, id).text(); }

} // namespace qv::test
