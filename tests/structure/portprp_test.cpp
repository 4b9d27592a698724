// The port properties dialog: what it shows of a port, what it lets the user
// edit, and that it writes only what changed.
#include "structurefixture.h"

#include "frame/screenshot.h"
#include "frame/scripteddialogs.h"
#include "model/catalogue/catalogue.h"
#include "structure/portprp.h"
#include "structure/shared.h"

#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <utility>

using namespace qv;
using namespace qv::test;

namespace {

// The dialog's controls are reached by number: 3620 is the port's name, 3621 its type text. The id
// must belong to a line edit, since the cast yields null for any other control.
QLineEdit& Field(QDialog& d, int id) { return *dynamic_cast<QLineEdit*>(FindControl(d, id)); }
QPlainTextEdit& Info(QDialog& d) { return *dynamic_cast<QPlainTextEdit*>(FindControl(d, 3622)); }
QCheckBox& MuteBox(QDialog& d) { return *dynamic_cast<QCheckBox*>(FindControl(d, 3660)); }

// A double click on an ordinary module's input shows it read-only.
TEST_F(TStructureTest, AModulesInputIsShownButItsTextsCannotBeEdited)
{
    TSModul* sine = Insert(kInsertSine);
    ASSERT_NE(sine, nullptr);
    TInPort* input = InPortAt(sine, 0);
    const std::string name = input->mName.Std();
    TScriptedDialogs dialogs;
    // Counts the dialogs run. The expectations inside the callback are skipped when no dialog
    // opens, so without the count the test would pass on a double click that does nothing.
    int runs = 0;
    dialogs.run = [&](QDialog& d) {
        ++runs;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("In Terminal"));
        EXPECT_EQ(Field(d, 3620).text().toStdString(), name);
        EXPECT_TRUE(Field(d, 3620).isReadOnly());
        EXPECT_TRUE(Info(d).isReadOnly());
        EXPECT_TRUE(Field(d, 3621).text().endsWith(QStringLiteral("In")));
        SaveScreenshot(d.grab().toImage(), "port_properties");
        // Read-only in Qt stops the user's typing, not setText. The field therefore really holds
        // another text when the dialog is accepted, and the check after the double click shows
        // that it is not written to the port.
        Field(d, 3620).setText(QStringLiteral("typed anyway"));
        d.accept();
    };
    QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, At(Inside(InView(sine, 0))));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(input->mName.Std(), name);
}

// A macro's port takes a new label, which the In module inside follows; a
// change of the mute alone leaves the texts alone.
TEST_F(TStructureTest, AMacrosPortTakesALabelAndTheMuteAloneChangesNothingElse)
{
    TSModul* macro = Top().InsertModule(types::kMacro, 1, false);
    // The In module placed inside is what gives the macro its input 0, so it has to be inserted
    // before the port is fetched.
    TSModul* terminal = macro->InsertModule(types::kInTerminalPolyAudio, 1, false);
    TInPort* input = InPortAt(macro, 0);
    input->SetInfo(MakeStr("before"));
    TScriptedDialogs dialogs;
    dialogs.run = [&](QDialog& d) {
        EXPECT_FALSE(Field(d, 3620).isReadOnly());
        EXPECT_FALSE(Info(d).isReadOnly());
        Field(d, 3620).setText(QStringLiteral("Cutoff"));
        d.accept();
    };
    // The constructor takes an input or an output and null for the other. DoModal comes back once
    // the callback above has accepted or rejected the dialog.
    EXPECT_EQ(TPortPrp(input, nullptr).DoModal(), kDialogOk);
    EXPECT_EQ(input->mName.Std(), "Cutoff");
    EXPECT_EQ(terminal->mName.Std(), "Cutoff");
    // Only the name was edited, so the info set beforehand has to survive the OK.
    EXPECT_EQ(input->mInfo.Std(), "before");

    // The info is a text of several lines.
    dialogs.run = [&](QDialog& d) {
        EXPECT_EQ(Info(d).toPlainText(), QStringLiteral("before"));
        Info(d).setPlainText(QStringLiteral("Filter cutoff\nin semitones"));
        d.accept();
    };
    TPortPrp(input, nullptr).DoModal();
    EXPECT_EQ(input->mInfo.Std(), "Filter cutoff\nin semitones");
    EXPECT_EQ(terminal->mInfo.Std(), "Filter cutoff\nin semitones");

    dialogs.run = [&](QDialog& d) {
        MuteBox(d).click();
        d.accept();
    };
    // Kept as a variable, unlike the other dialogs here, because MuteChanged is asked after the
    // dialog has closed.
    TPortPrp mute(input, nullptr);
    mute.DoModal();
    EXPECT_TRUE(input->IsMuted());
    EXPECT_TRUE(mute.MuteChanged());
    EXPECT_EQ(input->mName.Std(), "Cutoff");

    // Changes the name and the mute together, then rejects. The port is muted at this point, so a
    // click that got through would show as unmuted.
    dialogs.run = [&](QDialog& d) {
        Field(d, 3620).setText(QStringLiteral("Lost"));
        MuteBox(d).click();
        d.reject();
    };
    TPortPrp(input, nullptr).DoModal();
    EXPECT_EQ(input->mName.Std(), "Cutoff") << "Cancel changes nothing";
    EXPECT_TRUE(input->IsMuted());
}

// The type fields follow the port's direction and kind.
TEST_F(TStructureTest, APortShowsItsDirectionAndVoices)
{
    // Supplies one port for each direction: the instrument's input, made by the terminal inside
    // it, and the terminal's own output.
    TSModul* instrument = Top().InsertModule(types::kInstrument, 1, false);
    TSModul* terminal = instrument->InsertModule(types::kInTerminalPolyEvent, 1, false);
    TInPort* events = InPortAt(instrument, 0);
    TOutPort* output = OutPortAt(terminal, 0);
    struct TCase {
        int kind;
        bool input;
        const char* direction;
        const char* voices;
    };
    for (const TCase c : {TCase{kPinPolyEvent, true, "Event In", "Poly"}, TCase{kPinMonoAudio, true, "Audio In", "Mono"},
                          TCase{kPinMonoEvent, false, "Event/Audio Out", "Mono"},
                          TCase{kPinPolyAudio, false, "Audio Out", "Poly"}}) {
        TPort& port = c.input ? static_cast<TPort&>(*events) : static_cast<TPort&>(*output);
        // The kind is put on an existing port for the length of one round, and the old value goes
        // back at the end. The ports thus leave the test with the kind they were made with.
        const int kind = std::exchange(port.mKind, c.kind);
        // The dialog is never run: its title, direction and voices can be read as soon as it is
        // constructed.
        const TPortPrp dialog(c.input ? events : nullptr, c.input ? nullptr : output);
        EXPECT_EQ(dialog.Direction().Std(), c.direction);
        EXPECT_EQ(dialog.Voices().Std(), c.voices) << c.direction;
        EXPECT_EQ(dialog.Title().Std(), c.input ? "In Terminal" : "Out Terminal");
        port.mKind = kind;
    }
}

} // namespace

// A macro's box grows with the name its user gives an output, so that the
// whole name shows between the picture and the pin, where wires attach; an
// output renamed within the width its neighbour already set fits its name too.
TEST_F(TStructureTest, AMacrosBoxGrowsWithALongerPortNameAndKeepsItRightOfThePicture)
{
    TSModul* macro = Top().InsertModule(types::kMacro, 1, false);
    for (int output = 0; output < 2; ++output)
        ASSERT_NE(macro->InsertModule(types::kOutTerminalPolyAudio, 1, false), nullptr);
    ASSERT_NE(macro->mpModView, nullptr);
    TScriptedDialogs dialogs;
    const struct {
        int output;
        const char* name;
    } renames[] = {{0, "Out"}, {0, "Out L"}, {0, "Output Left"}, {1, "Out R"}, {0, "L"}, {1, "R"}};
    // The order matters. "Output Left" widens the box, "Out R" then renames the other output
    // within that width, and the last two names are short again, so the box has to shrink back as
    // well as grow.
    for (const auto& [output, name] : renames) {
        SCOPED_TRACE(name);
        // The init capture makes an ordinary copy of the name, since C++17 does not let a lambda
        // capture a structured binding directly.
        dialogs.run = [&, name = name](QDialog& d) {
            Field(d, 3620).setText(QString::fromUtf8(name));
            d.accept();
        };
        TPortPrp(nullptr, OutPortAt(macro, output)).DoModal();
        ASSERT_EQ(OutPortAt(macro, output)->mName.Std(), name);
        const TModView& box = Box(macro);
        TPortView& port = OutView(macro, output);
        const TRect bounds = port.GetBounds();
        // The view is 7 pixels wider than the room for its text, the same 7 that NamedPortWidth
        // adds.
        EXPECT_GE(bounds.Width() - 7, StructShared().LabelTextWidth(MakeStr(name))) << "the name is cut";
        EXPECT_EQ(bounds.right, box.Layout().width);
        // The picture's right edge: its standard place, plus the shift that wide inputs cause,
        // plus its width of 32.
        const int pictureRight = BoxIcon(types::kMacro, box.Layout().height, 0, 1)->at.x +
                                 box.Layout().pictureShift + 32;
        EXPECT_GE(bounds.left, pictureRight) << "the picture covers the name";
        // The wire's end is checked in window coordinates, on the last pixel column of the box: a
        // box at x = 100 that is 88 wide has it at 187.
        EXPECT_EQ(port.GetWindowAnchor().x, box.GetPosition().x + box.Layout().width - 1);
    }
    // Both outputs have one-letter names by now, so nothing holds the box wider than standard.
    EXPECT_EQ(Box(macro).Layout().width, 88) << "short names leave the standard box";
}
