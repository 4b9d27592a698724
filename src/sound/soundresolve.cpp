#include "sound/soundresolve.h"

#include "base/dirsearch.h"
#include "base/file.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/progress.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "sound/audiofilebuf.h"

#include <vector>

namespace qv {

namespace {

TStr& LocateFolder()
{
    static TStr folder;
    return folder;
}

// Loads a sound whose failure is already known to the caller.
void TryLoad(IAudioFileBuf& sound)
{
    try {
        sound.LoadFromFile();
    } catch (...) {
    }
}

// Clears the pending check of every sound in the state and counts them.
int TakeFailures(int state)
{
    int count = 0;
    for (int i = 0; i < GetSoundCount(); ++i) {
        IAudioFileBuf* sound = GetSound(i);
        if (sound->IsCheckPending() && sound->GetState() == state) {
            sound->SetCheckPending(0, sound->GetAnalyseWhenFound());
            ++count;
        }
    }
    return count;
}

// An OK notice with the singular text for one sound, the plural one (with
// "%ld" for the count) for more.
void ShowCount(int count, const char* one, const char* many)
{
    if (count == 1)
        ShowMessageOk(TMessage{MakeStr(one)});
    else if (count > 1)
        ShowMessageOk(TMessage{FormatStr(many, long(count))});
}

// Loads the sound from its name in the folder; a failure puts its own folder back.
void TryFolder(IAudioFileBuf& sound, const TStr& folder)
{
    if (folder.IsEmpty() || IsSoundReady(sound))
        return;
    IFileName& name = *sound.GetFileName();
    const TStr ownFolder = name.GetFolder();
    name.SetFolder(folder);
    TryLoad(sound);
    if (!IsSoundReady(sound))
        name.SetFolder(ownFolder);
}

// Lets the user choose the file; answers false when the user cancelled the
// whole run.
bool AskUser(IAudioFileBuf& sound)
{
    const TStr path = sound.GetFileName()->GetPath();
    TMessage question{MakeStr("$1 could not be found.\nWould you like to locate / replace this file now?")};
    question.SetArg(1, path);
    const int answer = ShowMessage(question, kBoxYesNoCancel);
    if (answer == kAnswerCancel)
        return false;
    if (answer != kAnswerYes)
        return true;
    EPtr<IFileName> chosen(NewFileName());
    if (!chosen)
        return true;
    chosen->Assign(*sound.GetFileName());
    const TStr title = MakeStr("Where is \"") + path + MakeStr("\"?");
    if (!chosen->AskOpen(title, nullptr, kFilterAudioFiles))
        return true;
    SetLocateFolder(chosen->GetFolder());
    sound.GetFileName()->Assign(*chosen);
    try {
        sound.LoadFromFile();
    } catch (...) {
        ShowCaughtError();
    }
    return true;
}

void AnalyseFound(IAudioFileBuf& sound, int messages)
{
    if (!IsSoundReady(sound) || !sound.GetAnalyseWhenFound() || sound.HasAnalysis())
        return;
    try {
        sound.Analyse(messages ? 0 : 1);
    } catch (...) {
        // Without an analysis the sound still plays.
    }
}

} // namespace

TStr GetLocateFolder() { return LocateFolder(); }

void SetLocateFolder(const TStr& folder) { LocateFolder() = folder; }

void ResolveMissingSoundFiles(int messages, const TStr& fileFolder)
{
    const int tooLarge = TakeFailures(kSoundTooLarge);
    if (messages)
        ShowCount(tooLarge, "A Soundfile could not be loaded due to insufficient memory",
                  "%ld Soundfiles could not be loaded due to insufficient memory");
    const int corrupt = TakeFailures(kSoundCorrupt);
    if (messages)
        ShowCount(corrupt, "A Soundfile could not be loaded because it is corrupt.",
                  "%ld Soundfiles could not be loaded because they are corrupt.");
    bool asking = messages != 0;
    int missing = 0;
    for (int i = 0; i < GetSoundCount(); ++i) {
        IAudioFileBuf& sound = *GetSound(i);
        if (!sound.IsCheckPending() || sound.GetState() != kSoundMissing)
            continue;
        sound.SetCheckPending(0, sound.GetAnalyseWhenFound());
        TryFolder(sound, fileFolder);
        TryFolder(sound, LocateFolder());
        if (!IsSoundReady(sound) && asking)
            asking = AskUser(sound);
        if (sound.GetState() == kSoundMissing)
            ++missing;
        AnalyseFound(sound, messages);
    }
    if (messages)
        ShowCount(missing,
                  "A Soundfile was referenced but not found.\nYou may want to locate / replace this File in the "
                  "Module's Properties Dialog.\nTo avoid Loss of Sample Data, check the \"Backup Soundfiles with "
                  "Module\" - Option.",
                  "%ld Soundfiles were referenced but not found.\nYou may want to locate / replace these Files in "
                  "the Module's Properties Dialog.\nTo avoid Loss of Sample Data, check the \"Backup Soundfiles "
                  "with Module\" - Option.");
}

namespace {

constexpr int kMsgBatchQuestion = 20062;

bool IsWritable(IFileName& name)
{
    EPtr<IFile> file(NewFile());
    try {
        if (!file || !file->OpenReadWrite(&name))
            return false;
        file->Close();
        return true;
    } catch (...) {
        return false;
    }
}

// Loads the file; when it has no analysis and can be written, analyses it
// and saves it with the analysis. Answers whether it was analysed.
bool AnalyseFile(IFileName& name, IProgress* window, float from, float to)
{
    IAudioFileBuf* sound = NewAudioFileBuf(nullptr, name);
    bool analysed = false;
    auto part = [&](float a, float b) { sound->RedirectProgress(window, int(from + (to - from) * a), int(from + (to - from) * b)); };
    try {
        part(0.0f, 0.25f);
        sound->LoadFromFile();
        if (!sound->HasAnalysis() && IsWritable(name)) {
            part(0.25f, 0.8f);
            sound->Analyse(1);
            sound->Save();
            analysed = true;
        }
    } catch (...) {
    }
    sound->EndProgress();
    DeleteUnlistedSound(sound);
    return analysed;
}

} // namespace

void BatchAnalyseFolder(IFileName& chosen, long& investigated, long& analysed)
{
    EPtr<IFileName> root(NewFileName());
    if (!root)
        return;
    root->Assign(chosen);
    std::vector<TFileEntry> files;
    for (int type : {kFileAiff, kFileWav}) {
        root->SetType(type);
        WalkDirectoryTree(*root, files);
    }
    EPtr<IProgress> window(NewProgress(MakeStr("Batch Analyse AudioFiles..."), TStr(), 0, 100));
    const float step = files.empty() ? 0.0f : 100.0f / float(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EPtr<IFileName> name(NewFileName());
        if (!name)
            return;
        files[i].Get(*name);
        ++investigated;
        if (AnalyseFile(*name, window.Get(), float(i) * step, float(i + 1) * step))
            ++analysed;
    }
}

void BatchAnalyseAudioFiles(TEnsemble* ensemble)
{
    if (ShowMessageIdBox(kMsgBatchQuestion, kBoxYesNo) != kAnswerYes)
        return;
    // The analysis has the machine to itself; behind a block stuck past the
    // owner's wait nothing plays to pause, and it goes on without.
    IAudioPort* port = ensemble && ensemble->HoldStopped() ? ensemble->GetAudioDriver() : nullptr;
    EPtr<IFileName> chosen(NewFileName());
    if (chosen && chosen->AskOpen(MakeStr("Please choose where to start batch-analysis"), nullptr, kFilterAudioFiles)) {
        long investigated = 0;
        long analysed = 0;
        BatchAnalyseFolder(*chosen, investigated, analysed);
        ShowMessageOk(TMessage{FormatStr("Batch Analysis done: investigated %ld soundfiles; analysed %ld soundfiles.",
                                         investigated, analysed)});
    }
    if (port)
        port->StartProcessing();
}

} // namespace qv
