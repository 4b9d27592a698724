// The player and recorder decks as the user sees them.
//
// Each ensemble has one player deck and one recorder deck: the user-side
// models of the engine runner's two disk decks (deckcommands.h). A
// deck holds the file the user chose and a command record; its operations
// send commands through the current driver and copy the answers into the
// application's player or recorder box, and a periodic status poll keeps the
// boxes' times, lamps and buttons current. The player also keeps a play list:
// every AIFF file and then every WAV file in the folder tree of the chosen
// file. Everything here runs on the UI thread; the boxes are reached through
// the small interfaces below, which the application implements.
#pragma once

#include "base/filename.h"
#include "sound/deckcommands.h"

#include <vector>

namespace qv {

class IPlayerBox {
public:
    virtual ~IPlayerBox() = default;
    virtual bool IsVisible() = 0;
    virtual void SetTimeText(const TStr& text) = 0;
    virtual void SetLengthText(const TStr& text) = 0;
    virtual void ShowPlaying(bool active) = 0;
    virtual void ShowPaused(bool paused) = 0;
    virtual void ShowStopped(bool stopped) = 0;
    virtual bool IsLoopOn() = 0;
    virtual void SetLoop(bool on) = 0;
    virtual void ClearList() = 0;
    virtual void AddListEntry(const TStr& text) = 0;
    virtual void SelectListEntry(int index) = 0;
};

class IRecorderBox {
public:
    virtual ~IRecorderBox() = default;
    virtual bool IsVisible() = 0;
    virtual void SetTimeText(const TStr& text) = 0;
    virtual void SetLengthText(const TStr& text) = 0;
    virtual void ShowRecordLamp(bool on) = 0;
    virtual void ShowPlayingBack(bool on) = 0;
    virtual void ShowArmed(bool on) = 0;
    virtual void SetNameText(const TStr& text) = 0;
    virtual void ShowFileInUse(bool inUse) = 0;
};

// What the decks need of the ensemble and the application.
class IDeckHost {
public:
    virtual ~IDeckHost() = default;
    // The ensemble's current driver; null: no command is sent.
    virtual IDeckCommands* DeckDriver() = 0;
    // Null when the box is not made.
    virtual IPlayerBox* PlayerBox() = 0;
    virtual IRecorderBox* RecorderBox() = 0;
    // The recorder's default folder ("AudioPath"), and the folder object
    // where the decks' file dialogs start and that remembers where they
    // ended ("AudioWorkDir"; null: the deck's own folder).
    virtual TStr AudioPath() = 0;
    virtual IFileName* AudioWorkFolder() = 0;
};

// Seconds as "mm:ss.s": 125.0 shows as "02:05.0".
TStr FormatDeckTime(float seconds);

class TPlayDeck {
public:
    explicit TPlayDeck(IDeckHost& host);
    // Stops the player first.
    virtual ~TPlayDeck();
    TPlayDeck(const TPlayDeck&) = delete;
    TPlayDeck& operator=(const TPlayDeck&) = delete;

    void Play() { Send(1); }
    void Pause() { Send(2); }
    void SetLoop(int on);
    void Stop() { Send(4); }
    void LoadEntry(int index);
    // Asks the engine for the status and shows it in a visible player box.
    virtual void UpdateStatus();
    // The open dialog, then SetFile; false when cancelled.
    bool SelectFile();
    // Takes the file, rebuilds the play list and loads the file's entry.
    void SetFile(IFileName& name);
    void BuildPlayList();

    const std::vector<TFileEntry>& PlayList() const { return mPlayList; }
    bool IsListEmpty() const { return mListEmpty; }
    const TPlayDeckCommand& Command() const { return mCommand; }

private:
    void Send(int code);

    IDeckHost& mHost;
    EPtr<IFileName> mpName;
    TPlayDeckCommand mCommand;
    TPlayDeckCommand mShown;
    std::vector<TFileEntry> mPlayList;
    bool mListEmpty = true;
};

class TRecordDeck {
public:
    explicit TRecordDeck(IDeckHost& host);
    virtual ~TRecordDeck() = default;
    TRecordDeck(const TRecordDeck&) = delete;
    TRecordDeck& operator=(const TRecordDeck&) = delete;

    void Record() { Send(0); }
    void Pause() { Send(1); }
    // Stops and shows the file's length.
    void Stop();
    void PlayBack() { Send(3); }
    virtual void UpdateStatus();
    // The save dialog, then SetFile; answers the record lamp or playback
    // while either is on (no dialog), else whether a file was chosen.
    int SelectFile();
    int SetFile(IFileName& name);
    // Renames the recording on disk; a refused rename shows the old name.
    void SetFileName(const TStr& text);

    const TRecordDeckCommand& Command() const { return mCommand; }

private:
    void Send(int code);
    void ShowLength();

    IDeckHost& mHost;
    EPtr<IFileName> mpName;
    TRecordDeckCommand mCommand;
    TRecordDeckCommand mShown;
    bool mShownInUse = true;
};

} // namespace qv
