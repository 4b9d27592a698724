/*
 * Builds three property pages: two for picture controls, which share a base that loads a picture
 * and picks how it is drawn, and one that edits the lines of a text view. The pages keep no copy
 * of the settings: Refresh reads them from the module's view parameters, and the handlers write a
 * change back there. CommitUndo comes before each write, so that the undo step holds the state
 * before the change, and where other controls depend on the result a Refresh follows.
 */
#include "pages/picturepages.h"

#include "base/filename.h"
#include "base/message.h"
#include "engine/controls.h"
#include "frame/ctrler.h"
#include "model/files/ensfile_types.h"
#include "model/modules/smodul.h"
#include "model/modules/viewparams.h"
#include "pages/modprp.h"
#include "panel/viewparamsdrawing.h"

namespace qv {

namespace {

using S = TPageSlot;
using K = TControlKind;

// Ids need to be unique within one dialog only: 3630 and 3670 are also ids of base slots
// (MidiNumberCounter, PanelToMidiCheck), which the forms here leave out, and the text view page
// uses 3630 and 3631 again.
constexpr int kForegroundFile = 3630;
constexpr int kBackgroundFile = 3631;
constexpr int kForegroundLoad = 3580;
constexpr int kBackgroundLoad = 3584;
constexpr int kBackgroundUnload = 3585;
constexpr int kForegroundChoice = 3760;
constexpr int kBackgroundChoice = 3761;
constexpr int kStoreCheck = 3670;

const char* const kBadPicture =
    "Cannot load TGA file!\nFile format must be uncompressed 32-bit\n(24-bit colour + alpha channel).";

// The picture file the user picks, starting in the image folder (which
// then follows the choice); empty when cancelled.
TStr AskPictureFile()
{
    EPtr<IFileName> name(NewFileName());
    if (!name || !name->AskOpen(MakeStr("Load Image File"), ImageFolder(), kFileTga))
        return {};
    return name->GetPath();
}

TStr PictureFile(const TPictureRef& picture)
{
    return picture.Get() ? TBmpManager::GetFileName(picture.Get()) : TStr();
}

// A picture page: the choices of how each picture goes over the panel, the
// loaders and the store flag, common to both picture modules.
class TPicturePrp : public TModPrp {
public:
    TPicturePrp(TSModul* module, const TPageForm& form) : TModPrp(module, form)
    {
        // The base constructor has filled the form's slots by now. The store flag goes through
        // Apply, the menu and the button have handlers of their own, and the file name needs none
        // because it is only shown.
        mpStoreCheck = NewCheck(kStoreCheck, 0, Changed());
        mpForegroundFile = NewEdit(kForegroundFile, nullptr);
        mpForegroundChoice = NewMenu(kForegroundChoice, Handler(&TPicturePrp::OnForegroundChoice));
        NewButton(kForegroundLoad, Handler(&TPicturePrp::OnLoadForeground));
    }

    int Refresh() override
    {
        if (TBitmapCtrlViewParams* params = Params()) {
            TFilling filling(*this);
            mpStoreCheck->SetCheck(params->mSavePictures);
            ShowPicture(params->mForeground, *mpForegroundFile, *mpForegroundChoice, params->mForegroundChoice);
        }
        return TModPrp::Refresh();
    }

    void Apply() override
    {
        TBitmapCtrlViewParams* params = Params();
        if (!params)
            return;
        // The undo step must be recorded before the flag is written and before the base's Apply,
        // which clears a pending step.
        CommitUndo();
        params->mSavePictures = mpStoreCheck->GetCheck();
        TModPrp::Apply();
        Refresh();
    }

protected:
    TBitmapCtrlViewParams* Params() const
    {
        // Looked up anew on each call: null once Detach has cleared the module, and null when the
        // view parameters are of another type.
        return mpModule ? dynamic_cast<TBitmapCtrlViewParams*>(&ViewParamsFor(*mpModule)) : nullptr;
    }

    static void ShowPicture(const TPictureRef& picture, ICtrlerEdit& file, ICtrlerMenu& choice, int selected)
    {
        file.SetReadOnly(1);
        file.SetText(PictureFile(picture));
        // The choice is the index of the entry: 0 Solid, 1 Masked, 2 Transparent. Without a
        // picture the entry is still selected, but the menu is disabled.
        FillMenu(choice, {"Solid", "Masked", "Transparent"}, selected);
        choice.Enable(picture.Get() != nullptr);
    }

    // Loads a picture through setter; a file that cannot be read keeps the
    // picture before and says so.
    void LoadPicture(int (*setter)(TBitmapCtrlViewParams&, const TStr&))
    {
        const TStr path = AskPictureFile();
        // Asked for after the file dialog has closed, so a module detached in the meantime gives
        // null and nothing is written.
        TBitmapCtrlViewParams* params = Params();
        if (path.IsEmpty() || !params)
            return;
        CommitUndo();
        // A setter answers 0 for success; any other answer brings up the message and leaves the
        // page as it is.
        if (setter(*params, path) != 0) {
            ShowMessageOk(TMessage(MakeStr(kBadPicture)));
            return;
        }
        Refresh();
    }

    void NewButton(int id, TTView::THandler handler)
    {
        // The wrapper is not kept, since the buttons made here are not enabled or disabled later.
        QueryICtrlerButton(NewCtrlerButton(*this, id, {}, std::move(handler), 0));
    }

private:
    void OnLoadForeground() { LoadPicture(SetBitmapFile); }
    void OnForegroundChoice()
    {
        // A negative index means that no entry is selected. There is no Refresh, as the menu
        // already shows the choice.
        if (TBitmapCtrlViewParams* params = Params(); params && mpForegroundChoice->GetCurSel() >= 0) {
            CommitUndo();
            SetDisplayChoice(*params, mpForegroundChoice->GetCurSel());
        }
    }

    ICtrlerBoolean* mpStoreCheck;
    ICtrlerEdit* mpForegroundFile;
    ICtrlerMenu* mpForegroundChoice;
};

const TPageForm kBitmapStaticForm{7347,
                                  "Function",
                                  {Slot(S::LabelEdit, "Label"), Group("Bitmap"),
                                   Own(K::ReadOnlyEdit, kForegroundFile, ""), Own(K::Button, kForegroundLoad, "Load"),
                                   Own(K::Combo, kForegroundChoice, ""),
                                   Own(K::Check, kStoreCheck, "Save Bitmap with Module")}};

// The four controls that TPicturePrp's constructor wraps need their rows here as well, since this
// form is passed to it.
const TPageForm kBitmapForm{
    7358,
    "Function",
    {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MonoCheck, "Mono"), Slot(S::MuteCheck, "Mute"),
     Slot(S::AlwaysActiveCheck, "Always Active"), Group("Foreground Bitmap"), Own(K::ReadOnlyEdit, kForegroundFile, ""),
     Own(K::Button, kForegroundLoad, "Load"), Own(K::Combo, kForegroundChoice, ""), Group("Background Bitmap"),
     Own(K::ReadOnlyEdit, kBackgroundFile, ""), Own(K::Button, kBackgroundLoad, "Load"),
     Own(K::Button, kBackgroundUnload, "Unload"), Own(K::Combo, kBackgroundChoice, ""), Group("Bitmaps"),
     Own(K::Check, kStoreCheck, "Save Bitmaps with Module")}};

// The picture control adds a background picture that can also be unloaded.
class TBitmapPrp : public TPicturePrp {
public:
    explicit TBitmapPrp(TSModul* module) : TPicturePrp(module, kBitmapForm)
    {
        mpBackgroundFile = NewEdit(kBackgroundFile, nullptr);
        mpBackgroundChoice = NewMenu(kBackgroundChoice, Handler(&TBitmapPrp::OnBackgroundChoice));
        NewButton(kBackgroundLoad, Handler(&TBitmapPrp::OnLoadBackground));
        // Kept, unlike the other buttons, because Refresh enables it only while there is a
        // background picture.
        mpUnloadButton = QueryICtrlerButton(
            NewCtrlerButton(*this, kBackgroundUnload, {}, Handler(&TBitmapPrp::OnUnloadBackground), 0));
    }

    int Refresh() override
    {
        if (TBitmapCtrlViewParams* params = Params()) {
            TFilling filling(*this);
            ShowPicture(params->mBackground, *mpBackgroundFile, *mpBackgroundChoice, params->mBackgroundChoice);
            mpUnloadButton->Enable(params->mBackground.Get() != nullptr);
        }
        return TPicturePrp::Refresh();
    }

private:
    void OnLoadBackground() { LoadPicture(SetBackgroundFile); }
    void OnUnloadBackground()
    {
        if (TBitmapCtrlViewParams* params = Params()) {
            CommitUndo();
            ClearBackground(*params);
            Refresh();
        }
    }
    void OnBackgroundChoice()
    {
        if (TBitmapCtrlViewParams* params = Params(); params && mpBackgroundChoice->GetCurSel() >= 0) {
            CommitUndo();
            SetBackgroundChoice(*params, mpBackgroundChoice->GetCurSel());
        }
    }

    ICtrlerEdit* mpBackgroundFile;
    ICtrlerMenu* mpBackgroundChoice;
    ICtrlerButton* mpUnloadButton;
};

// ---------------------------------------------------------------- text view

constexpr int kLineText = 3630;
constexpr int kLineCount = 3631;
constexpr int kLineIndex = 3632;
constexpr int kPrevious = 3582;
constexpr int kNext = 3583;

const TPageForm kTextViewForm{7357,
                              "Function",
                              {Slot(S::LabelEdit, "Label"), Group("Status"), Slot(S::MuteCheck, "Mute"),
                               Group("Strings"), Own(K::Edit, kLineCount, "Number of strings"),
                               Own(K::Edit, kLineIndex, "String"), Own(K::Button, kPrevious, "Previous"),
                               Own(K::Button, kNext, "Next"), Own(K::Text, kLineText, "")}};

// The index of a line stepped out of 0 .. count - 1 comes back at the other end.
int WrapLineIndex(int index, int count) { return index < 0 ? count - 1 : index >= count ? 0 : index; }

class TTextViewPrp : public TModPrp {
public:
    explicit TTextViewPrp(TSModul* module) : TModPrp(module, kTextViewForm)
    {
        mpCountCounter = NewCounter(kLineCount, 1, "Number of strings", 1, TTextCtrlViewParams::kMaxLines,
                                    Handler(&TTextViewPrp::OnCountChanged));
        // The index counter reaches up to the largest possible line, not to the current count;
        // ShowLine wraps an index that lies beyond the lines there are.
        mpIndexCounter = NewCounter(kLineIndex, 0, "String", 0, TTextCtrlViewParams::kMaxLines - 1,
                                    Handler(&TTextViewPrp::OnIndexChanged));
        mpLineEdit = NewEdit(kLineText, Handler(&TTextViewPrp::OnLineEdited));
        QueryICtrlerButton(NewCtrlerButton(*this, kPrevious, {}, Handler(&TTextViewPrp::OnPrevious), 0));
        QueryICtrlerButton(NewCtrlerButton(*this, kNext, {}, Handler(&TTextViewPrp::OnNext), 0));
    }

    int Refresh() override
    {
        if (TTextCtrlViewParams* params = Params()) {
            TFilling filling(*this);
            const int index = params->GetLineIndex();
            mpIndexCounter->SetValue(index);
            mpLineEdit->SetText(params->GetLine(index));
            mpCountCounter->SetValue(params->GetLineCount());
        }
        return TModPrp::Refresh();
    }

    void Apply() override
    {
        if (!mpModule)
            return;
        // Only the base slots are applied here: the count, the index and the text are written by
        // handlers of their own.
        CommitUndo();
        TModPrp::Apply();
    }

private:
    TTextCtrlViewParams* Params() const
    {
        return mpModule ? dynamic_cast<TTextCtrlViewParams*>(&ViewParamsFor(*mpModule)) : nullptr;
    }
    void ShowLine(int index)
    {
        if (TTextCtrlViewParams* params = Params()) {
            CommitUndo();
            SetTextViewLine(*mpModule, params->WrappedLineIndex(WrapLineIndex(index, params->GetLineCount())));
        }
        Refresh();
    }
    void OnCountChanged()
    {
        if (TTextCtrlViewParams* params = Params()) {
            CommitUndo();
            params->SetLineCount(mpCountCounter->GetValue());
        }
        Refresh();
    }
    void OnIndexChanged() { ShowLine(mpIndexCounter->GetValue()); }
    void OnPrevious()
    {
        if (TTextCtrlViewParams* params = Params())
            ShowLine(params->GetLineIndex() - 1);
    }
    void OnNext()
    {
        if (TTextCtrlViewParams* params = Params())
            ShowLine(params->GetLineIndex() + 1);
    }
    void OnLineEdited()
    {
        // The field also reports when it is left with nothing typed; the IsModified test keeps
        // such a report from recording an undo step.
        if (TTextCtrlViewParams* params = Params(); params && mpLineEdit->IsModified()) {
            CommitUndo();
            params->SetLine(mpIndexCounter->GetValue(), mpLineEdit->GetText());
        }
        Refresh();
    }

    ICtrlerCnt* mpCountCounter;
    ICtrlerCnt* mpIndexCounter;
    ICtrlerEdit* mpLineEdit;
};

} // namespace

// TPicturePrp is itself the page of the static picture, which has no background; the picture
// control needs the derived class.
IModPrp* NewBitmapStaticPrp(TSModul* module) { return NewObject<TPicturePrp>(module, kBitmapStaticForm); }
IModPrp* NewBitmapPrp(TSModul* module) { return NewObject<TBitmapPrp>(module); }
IModPrp* NewTextViewPrp(TSModul* module) { return NewObject<TTextViewPrp>(module); }

} // namespace qv
