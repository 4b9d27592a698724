// The program's images on one sheet, composed the way the panels compose
// them: control looks tinted with an instrument's two colours, lamp and meter
// lights added over their tinted housings.
#include "frame/color.h"
#include "frame/drawcontext.h"
#include "frame/picture.h"
#include "screenshot.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>

using namespace qv;

namespace {

// Both colours are 0xAARRGGBB. Tinted reads only the low 24 bits; the top byte matters where the
// whole value is passed on, as to Fill.
struct TLook {
    uint32_t panel;
    uint32_t control;
};

// The control look of an id in the instrument's colours.
void Tinted(TBmp& look, int id, TLook colours)
{
    // The mask comes after the shift and drops whatever lies above the wanted byte: 0xFFD08770
    // gives 208, 135 and 112.
    const auto r = [](uint32_t c) { return int(c >> 16 & 0xFF); };
    const auto g = [](uint32_t c) { return int(c >> 8 & 0xFF); };
    const auto b = [](uint32_t c) { return int(c & 0xFF); };
    // For these five ids the picture under the id is the light and the next one its housing: 9900
    // loads 9901 as the look, tints it, then adds 9900 itself. The light goes on after Tint so
    // that it keeps its own colours.
    const bool lit = id == 9800 || id == 9900 || id == 9902 || id == 9904 || id == 9906;
    look.LoadResource(lit ? id + 1 : id);
    look.Tint(r(colours.control), g(colours.control), b(colours.control), r(colours.panel), g(colours.panel),
              b(colours.panel));
    if (lit) {
        TBmp light;
        light.LoadResource(id);
        look.AddSaturated(light);
    }
}

} // namespace

TEST(Images, SheetOfEveryImage)
{
    InitStandardColours();
    QImage sheet(760, 570, QImage::Format_RGB32);
    sheet.fill(0xFF3B4252);
    {
        // The inner block ends the painter before the sheet is saved, and lets the drawing objects
        // go before DestroyStandardColours.
        QPainter painter(&sheet);
        TDrawContext dc(painter);
        EPtr<IBase> font(NewFnt(MakeStr("qrvl7rg"), 8));
        dc.SelectFont(QueryIFnt(font.Get()));
        int x = 8, y = 8;
        for (int id = 8000; id <= 8128; ++id) { // module pictures
            TBmp picture;
            picture.LoadResource(id);
            // Only pictures exactly 32 wide fit the grid; an id of another width takes no cell.
            if (picture.GetWidth() != 32)
                continue;
            dc.DrawBitmapAt(picture, {x, y});
            x += 36;
            // Cells start at 8 and step by 36, so a row holds twenty: the last starts at 692, and
            // the next x, 728, wraps.
            if (x > 720)
                x = 8, y += 36;
        }
        for (int id : {8015, 8016, 8088, 8089, 8091, 12000, 12002, 12003, 12005, 7600, 7601, 7602, 7603}) {
            TBmp icon;
            icon.LoadResource(id);
            // Centred in a 32-high band: an icon 16 high is drawn 8 lower.
            dc.DrawBitmapAt(icon, {x, y + (32 - icon.GetHeight()) / 2});
            x += icon.GetWidth() + 6;
        }
        y += 44;

        for (const TLook look : {TLook{0xFFD8DEE9, 0xFF4C566A}, TLook{0xFF2E3440, 0xFFD08770}}) {
            // Without the mask the 0xFF top byte would make both panels count as bright. 0xD8DEE9
            // is above 0x808080 and gets dark text, 0x2E3440 is below it and gets light text.
            const uint32_t panel = look.panel & 0xFFFFFF;
            TBmp ground;
            ground.Resize(744, 130);
            ground.Fill(look.panel);
            dc.DrawBitmapAt(ground, {8, y});
            EPtr<IBase> textColour(NewColor(panel > 0x808080 ? 40 : 230, panel > 0x808080 ? 40 : 230, 60));
            x = 16;
            for (int id : {10500, 10501, 10502}) {
                TBmp knob;
                Tinted(knob, id, look);
                // The frames are square and lie side by side, so the height is also the step:
                // frame f starts at f * frame.
                const int frame = knob.GetHeight();
                for (int f : {0, 40, 64, 100, 127}) {
                    dc.DrawBitmap(knob, {f * frame, 0}, {x, y + 8, x + frame, y + 8 + frame});
                    x += frame + 4;
                }
                x += 8;
            }
            dc.DrawText({16, y + 54}, EmptyRect, *StdTransparent, *QueryIColor(textColour.Get()),
                        MakeStr("Cutoff   Resonance   Drive"));
            x = 16;
            const int row = y + 76;
            for (int id : {10503, 10504, 10505, 10506, 10507, 10508, 9600, 9601, 9602, 9700, 9701}) {
                TBmp control;
                Tinted(control, id, look);
                dc.DrawBitmapAt(control, {x, row});
                x += control.GetWidth() + 8;
            }
            x = 16;
            for (int id : {9800, 9900, 9902, 9904, 9906}) {
                TBmp lights;
                Tinted(lights, id, look);
                dc.DrawBitmapAt(lights, {x, row + 22});
                x += lights.GetWidth() + 12;
            }
            y += 138;
        }
    }
    DestroyStandardColours();
    EXPECT_TRUE(SaveScreenshot(sheet, "frame-images"));
}
