// The property pages as the user meets them: an ensemble on the driver
// without audio with one instrument, and the properties window in a main
// frame on the offscreen platform with the page library's factory. The user
// types, clicks and picks through the page's own controls.
#pragma once

#include "devices/noaudioensemble.h"
#include "engine/sources.h"
#include "frame/mainframefixture.h"
#include "frame/modprpwnd.h"
#include "frame/prpsheet.h"
#include "model/modules/smodul.h"
#include "pages/pages.h"
#include "sound/modulesounds.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>

#include <algorithm>
#include <string>
#include <vector>

namespace qv::test {

// The label edit, which every module's page has.
inline constexpr int kLabel = 3622;

// Answers every question with one button and keeps the texts asked.
struct TAnswers : IMessageSink {
    TAnswers() : previous(SetMessageSink(this)) {}
    ~TAnswers() override { SetMessageSink(previous); }
    TButton Show(const TStr& text, const TStr&, int) override
    {
        texts.push_back(text.CStr());
        return answer;
    }
    IMessageSink* previous;
    TButton answer = TButton::Yes;
    std::vector<std::string> texts;
};

struct PagesTest : TMainFrameTest {
    PagesTest()
    {
        InstallSoundLayer();
        InstallSourceRoutines();
        InstallPropertyPages();
        window.Create();
        top = player.ensemble->GetTopModule();
        instrument = top->InsertModule(types::kInstrument, 1, false);
    }
    ~PagesTest() override { window.Close(); }

    TSModul* Add(TModuleType type) { return instrument->InsertModule(type, 0, false); }

    // Shows the module's pages; answers the first.
    TPrpPage& Show(TSModul* m)
    {
        window.ShowModule(m);
        return Front(0);
    }
    // Shows the module's pages with its "Appearance" tab in front.
    TPrpPage& ShowLook(TSModul* m)
    {
        window.ShowModule(m);
        const std::vector<std::string> tabs = Tabs();
        const auto look = std::find(tabs.begin(), tabs.end(), "Appearance");
        EXPECT_NE(look, tabs.end());
        return Front(int(look - tabs.begin()));
    }
    TPrpPage& Front(int tab)
    {
        window.Bar()->Sheet()->setCurrentIndex(tab);
        Pump();
        return Page(tab);
    }
    TPrpPage& Page(int tab) const { return *dynamic_cast<TPrpPage*>(window.Pages().at(size_t(tab))); }
    std::vector<std::string> Tabs() const
    {
        std::vector<std::string> names;
        QTabWidget* sheet = window.Bar()->Sheet();
        for (int i = 0; i < sheet->count(); ++i)
            names.push_back(sheet->tabText(i).toStdString());
        return names;
    }

    template <typename W> static W* Control(TPrpPage& page, int id)
    {
        QWidget* window = page.PageWindow().Widget();
        W* control = window ? dynamic_cast<W*>(FindControl(*window, id)) : nullptr;
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    static std::string Text(TPrpPage& page, int id) { return Control<QLineEdit>(page, id)->text().toStdString(); }
    // Types over a field's text and leaves it, as the user does.
    static void Type(TPrpPage& page, int id, const char* text)
    {
        auto* edit = Control<QLineEdit>(page, id);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
        page.PageWindow().ForwardCommand(id);
    }
    // Types a number and presses Return.
    static void Enter(TPrpPage& page, int id, const char* text)
    {
        auto* edit = Control<QLineEdit>(page, id);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromUtf8(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    static void Click(TPrpPage& page, int id)
    {
        auto* button = Control<QAbstractButton>(page, id);
        button->click();
    }
    static bool Checked(TPrpPage& page, int id) { return Control<QAbstractButton>(page, id)->isChecked(); }
    static void Pick(TPrpPage& page, int id, int index) { Control<QComboBox>(page, id)->setCurrentIndex(index); }
    static std::string Picked(TPrpPage& page, int id) { return Control<QComboBox>(page, id)->currentText().toStdString(); }

    TEnsembleOnNoAudio player;
    TModPrpWnd window;
    TSModul* top = nullptr;
    TSModul* instrument = nullptr;
};

} // namespace qv::test
