// Pictures of a whole panel, played and edited, for people to look at.
#include "frame/screenshot.h"
#include "frame/framewnd.h"
#include "model/modules/port.h"
#include "model/modules/viewparams.h"
#include "panel/viewparamsdrawing.h"
#include "panelfixture.h"

#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <tuple>
#include <fstream>

using namespace qv;
using namespace qv::test;

namespace {


// A 32-bit TGA picture, rows from the top: a round badge in the indicator blue.
std::filesystem::path WriteBadge(const std::filesystem::path& folder)
{
    constexpr int w = 40, h = 40;
    // The 18 bytes of a TGA header: type 2 is uncompressed true colour, and 0x28 means 8 alpha
    // bits with the top row first. Width and height are 16-bit little-endian fields; only their
    // low bytes are written, so both sizes must stay below 256.
    std::vector<unsigned char> bytes(18, 0);
    bytes[2] = 2;
    bytes[12] = w;
    bytes[14] = h;
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Distance from the centre as a fraction of the radius; 19.5 is the middle of pixels 0
            // to 39. The corner (0, 0) gives about 1.41 and falls outside the badge.
            const double d = std::hypot(x - 19.5, y - 19.5) / 19.5;
            // Darkens towards the rim and the bottom. The clamp keeps the products below within a
            // byte: pixel (20, 38) would otherwise get about -0.03, and a negative colour does not
            // convert to unsigned char.
            const double shade = std::clamp(1.2 - d - 0.3 * y / h, 0.0, 1.0);
            const bool inside = d < 1.0;
            // TGA stores a pixel as blue, green, red, alpha. Pixels outside the circle are fully
            // transparent.
            bytes.insert(bytes.end(), {static_cast<unsigned char>(inside ? 235 * shade : 0),
                                       static_cast<unsigned char>(inside ? 120 * shade + 40 : 0),
                                       static_cast<unsigned char>(inside ? 30 * shade : 0),
                                       static_cast<unsigned char>(inside ? 255 : 0)});
        }
    const std::filesystem::path file = folder / "badge.tga";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
}

struct PanelPicture : PanelTest {
    TSModul* Control(TModuleType type, TPoint at, const char* name, int look = 0)
    {
        TSModul* m = Add(type, at);
        m->mName = MakeStr(name);
        // Zero keeps the look that the module was created with.
        if (look)
            m->SetDisplayType(look);
        m->SetPanelPos(at);
        return m;
    }

    // A synthesizer voice's panel: faders, knobs, buttons, switches, lamps,
    // a group of knobs in a macro, a picture and texts.
    void BuildPanel()
    {
        for (auto [x, name, position] : {std::tuple{16, "Attack", 30}, {64, "Decay", 70}, {112, "Sustain", 110},
                                         {160, "Release", 50}}) {
            TSModul* f = Control(types::kFader, {x, 16}, name, 20);
            SetPosition(*f, position);
        }
        int x = 224;
        for (auto [look, name, position] : {std::tuple{10, "Cutoff", 90}, {11, "Reso", 40}, {12, "Env", 100}}) {
            TSModul* k = Control(types::kFader, {x, 16}, name, look);
            SetPosition(*k, position);
            // The first knob gets a wider step than the others, which puts the three at x = 224,
            // 276 and 324.
            x += look == 10 ? 52 : 48;
        }
        TSModul* pan = Control(types::kFader, {224, 96}, "Pan", 30);
        SetPosition(*pan, 64);
        TSModul* mono = Control(types::kButton, {224, 136}, "Mono", 40);
        SetControlMode(*mono, kButtonToggle);
        SetPosition(*mono, 64);
        Control(types::kButton, {276, 136}, "Hold", 41);
        Control(types::kButton, {324, 140}, "Rtrg", 42);
        TSModul* wave = Control(types::kEventSwitch4, {372, 16}, "Wave", 50);
        SetPosition(*wave, 2);
        const char* waves[] = {"Saw", "Square", "Tri", "Sine"};
        for (int i = 0; i < 4; ++i)
            InPortAt(wave, i)->mName = MakeStr(waves[i]);
        TSModul* sub = Control(types::kAudioSwitch2, {428, 16}, "Sub", 51);
        sub->mControlMode = 5;
        sub->ApplyControlViewPositions();
        for (int i = 0; i < 5; ++i) {
            TSModul* lamp = Control(types::kLamp, {372 + 26 * i, 120}, i == 0 ? "Clip" : "", 0);
            // The five lamps get modes 6 to 10. The played picture relies on this, as it lights
            // the lamps with an even mode.
            lamp->mControlMode = 6 + i;
            lamp->SetAlwaysActive(true);
            lamp->ApplyControlViewPositions();
        }
        TSModul* group = instrument->InsertModule(types::kMacro, 0, false);
        group->mName = MakeStr("LFO");
        for (auto [gx, name, position] : {std::tuple{32, "Rate", 60}, {80, "Depth", 20}}) {
            // Inserted into the macro itself, so Control, which adds to the instrument, cannot be
            // used here.
            TSModul* k = group->InsertModule(types::kFader, 0, false);
            k->mName = MakeStr(name);
            k->SetDisplayType(11);
            k->SetPanelPos({gx, 200});
            SetPosition(*k, position);
        }
        TSModul* badge = Control(types::kBitmap, {148, 192}, "Logo", 0);
        // The cast yields null if the module carries parameters of another type, and the picture
        // is then left out.
        if (auto* params = dynamic_cast<TBitmapCtrlViewParams*>(badge->mpViewParams.get()))
            SetBitmapFile(*params, MakeStr(WriteBadge(::testing::TempDir()).c_str()));
        TSModul* note = Control(types::kComment, {224, 196}, "Comment", 0);
        note->SetVisibleInInstrument(true);
        note->mInfo = MakeStr("Hold the button and turn Cutoff for a slow sweep.");
        note->SetViewSize(140, 28);
        if (auto* params = dynamic_cast<TTextViewParams*>(note->mpViewParams.get()))
            params->SetDisplayFlag(1);
        TSModul* preset = Control(types::kTextView, {384, 196}, "Preset", 0);
        if (auto* params = dynamic_cast<TTextCtrlViewParams*>(preset->mpViewParams.get())) {
            params->SetLineCount(2);
            params->SetLine(0, MakeStr("Warm Pad"));
            params->SetDisplayFlag(2);
        }
        preset->SetViewSize(88, 12);
    }

    void Shoot(TPanelWnd& w, const char* name)
    {
        // The whole window is marked for repainting and the events are pumped first, so that
        // changes made just before the call reach the grabbed image.
        w.Window().InvalidateAll();
        Pump();
        const QImage image = w.Window().Viewport()->grab().toImage();
        EXPECT_TRUE(SaveScreenshot(image, name));
        // Not a blank: the panel shows many colours.
        std::set<QRgb> colours;
        // Every third pixel in each direction is enough: a plain fill still counts as one colour,
        // far from the 20 that must be exceeded.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 20u);
    }
};

TEST_F(PanelPicture, APlayedAndAnEditedPanelLookRight)
{
    BuildPanel();
    TPanelWnd& w = Open();
    w.Frame().SetSize({560, 330});
    Lock(true);
    // The first picture shows the panel as played, so no selection may be left over from building
    // it.
    top->DeselectAll();
    // The lists are rebuilt once the last module is in and before a block is rendered, the same
    // order that PlayedPanel keeps.
    player.ensemble->RebuildLists(top);
    player.Render(1);
    // Picks the lamps of modes 6, 8 and 10, so lit and unlit ones alternate in the picture. The
    // memory and its values are checked before they are written.
    for (int i = 0; i < instrument->GetControlCount(); ++i)
        if (TSModul* m = instrument->GetControl(i); m->IsType(types::kLamp) && m->mControlMode % 2 == 0 && m->mpMem &&
                                                    m->mpMem->mpValues) {
            // The slot is typed float but receives the bits of the integer 1, which is not the
            // same as storing 1.0f.
            m->mpMem->mpValues[0] = std::bit_cast<float>(int32_t(1));
            m->GetPanelView()->RequestRedraw();
        }
    Shoot(w, "panel-played");
    Lock(false);
    // Selected after unlocking, so that the edited picture differs from the played one by a
    // selected control.
    instrument->GetControl(0)->Select();
    Shoot(w, "panel-edited");
}

} // namespace

namespace {

TEST_F(PanelPicture, TheEnsemblePanelFramesEachInstrumentsControlsUnderItsTitle)
{
    BuildPanel();
    top->DeselectAll();
    instrument->mName = MakeStr("Pad");
    // The instrument and each control to be shown get the flag, and the positions are set too,
    // before the ensemble's panel is opened.
    instrument->mFlags |= ModFlag::VisibleInEns;
    for (int i = 0; i < instrument->GetControlCount(); ++i) {
        TSModul* m = instrument->GetControl(i);
        // Of the controls placed through Control, this takes the four faders, the three knobs and
        // Pan at (224, 96). The buttons start at y = 136 and Wave at x = 372, so they stay off the
        // ensemble panel.
        if (m->GetPanelPos().y < 100 && m->GetPanelPos().x < 340) {
            m->mFlags |= ModFlag::VisibleInEns;
            m->SetEnsemblePanelPos({m->GetPanelPos().x + 16, m->GetPanelPos().y + 32});
        }
    }
    Lock(true);
    TPanelWnd& w = Open(top);
    w.Frame().SetSize({420, 230});
    TCtrlView& frame = *AsCtrlView(instrument->GetEnsembleView());
    EXPECT_TRUE(frame.IsVisible());
    // The topmost controls stand at y = 16 on the instrument's panel and were moved down by 32 to
    // 48, so the frame starts at 28.
    EXPECT_EQ(frame.OuterRect().top, 16 + 32 - 20) << "the title strip sits 20 pixels above the first control";
    Shoot(w, "panel-ensemble");
}

} // namespace

namespace {

TEST_F(PanelPicture, APictureFileDroppedOnAPictureControlBecomesItsPictureAndSize)
{
    TSModul* badge = Control(types::kBitmap, {40, 40}, "Logo", 0);
    TPanelWnd& w = Open();
    const std::filesystem::path file = WriteBadge(::testing::TempDir());
    // This reference is taken before the drop and read again after it, so the view object has to
    // survive the new layout.
    TCtrlView& view = ViewOf(badge);
    // Two paths are dropped at once, and the checks below expect the first, the 40 by 40 badge. At
    // turns the point from the view's own coordinates into the panel's.
    w.OnDropFiles({{MakeStr(file.c_str()), MakeStr("/nowhere/else.tga")}, At(view, 10, 24)});
    auto* params = dynamic_cast<TBitmapCtrlViewParams*>(badge->mpViewParams.get());
    // An ASSERT rather than an EXPECT, because the next line dereferences both pointers.
    ASSERT_TRUE(params && params->mForeground.Get());
    EXPECT_EQ(params->mForeground.Get()->width, 40);
    EXPECT_TRUE(badge->GetViewSize().Equal({40, 40}));
    EXPECT_EQ(view.PictureRect().Width(), 40) << "the view is laid out anew around the picture";
}

} // namespace
