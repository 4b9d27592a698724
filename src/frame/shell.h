// The application shell on Qt: what the program installs once a
// QApplication exists. Message boxes (base/message.h) become real Qt
// message boxes, the file dialogs (base/filename.h) Qt's file dialogs, the
// views' and the ensemble's timers and idle calls run on the shared 50 ms
// timer (DUiScheduler), the editor windows' update lock batches their
// redraws, long operations show the progress dialog, and the standard
// colours are built. The screen's
// size and pixel ratio are read through IScreenMetrics. Tests install
// scripted fakes in place of each (TMessageRecorder, a fake IFileDialogs,
// a pumped scheduler). UI thread only.
#pragma once

#include "base/filename.h"
#include "base/geometry.h"
#include "base/message.h"
#include "base/progress.h"
#include "frame/uischeduler.h"

namespace qv {

class DMessageBoxes : public IMessageSink {
public:
    TButton Show(const TStr& text, const TStr& caption, int kind) override;
};

class DFileDialogs : public IFileDialogs {
public:
    bool AskFile(const TFileDialogRequest& request, TStr& path) override;
    bool AskFolder(const TStr& title, bool includeFiles, TStr& path) override;
};

class IScreenMetrics {
public:
    virtual ~IScreenMetrics() = default;
    // The part of the main screen windows may use, in logical pixels.
    virtual TRect WorkArea() = 0;
    // Device pixels per logical pixel.
    virtual double DevicePixelRatio() = 0;
};

class DScreenMetrics : public IScreenMetrics {
public:
    TRect WorkArea() override;
    double DevicePixelRatio() override;
};

// Installs the Qt services for its lifetime and restores what was there.
class DShell {
public:
    DShell();
    ~DShell();
    DShell(const DShell&) = delete;
    DShell& operator=(const DShell&) = delete;

    DUiScheduler& Scheduler() { return mScheduler; }
    IScreenMetrics& Screen() { return mScreen; }

private:
    DMessageBoxes mBoxes;
    DFileDialogs mDialogs;
    DScreenMetrics mScreen;
    DUiScheduler mScheduler;
    IMessageSink* mPreviousSink;
    IFileDialogs* mPreviousDialogs;
    IScheduler* mPreviousScheduler;
    IUpdateLock* mPreviousLock;
    TProgressMaker mPreviousProgress;
};

} // namespace qv
