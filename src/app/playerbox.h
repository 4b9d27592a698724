// The player box: plays a sound file from disk through the application's
// play deck. It has a file button, play, pause, stop and loop, the list of
// the sound files in the chosen file's folder, the file's length and the
// play time. The box only sends commands; the deck's status poll (the tool
// box's timer) writes the time and the buttons back through IPlayerBox.
// A sound file dropped on the box becomes the deck's file. UI thread only.
#pragma once

#include "app/toolwindow.h"
#include "sound/decks.h"

namespace qv {

// What the boxes show while no file plays or records.
inline constexpr const char* kNoTime = "00:00.0";

// Whether a dropped file is one the decks take (WAV, AIFF, SD2); null when
// none of the files is: only the first one counts.
EPtr<IFileName> DroppedSoundFile(const TDropInfo& drop);

class TPlayerBox : public TAppToolWnd, public IPlayerBox {
public:
    explicit TPlayerBox(TQuorvel& app);

    void BuildControls() override;
    void OnDropFiles(const TDropInfo& drop) override;
    int OnTimer() override { return 1; }

    // ---- IPlayerBox
    using TAppToolWnd::IsVisible;
    bool IsVisible() override { return TAppToolWnd::IsVisible() != 0; }
    void SetTimeText(const TStr& text) override;
    void SetLengthText(const TStr& text) override;
    void ShowPlaying(bool active) override;
    void ShowPaused(bool paused) override;
    void ShowStopped(bool stopped) override;
    bool IsLoopOn() override;
    void SetLoop(bool on) override;
    void ClearList() override;
    void AddListEntry(const TStr& text) override;
    void SelectListEntry(int index) override;

private:
    TPlayDeck& Deck();

    ICtrlerButton* mPlay;
    ICtrlerButton* mPause;
    ICtrlerButton* mStop;
    ICtrlerButton* mLoop;
    ICtrlerMenu* mFiles;
    ICtrlerEdit* mLength;
    ICtrlerEdit* mTime;
};

} // namespace qv
