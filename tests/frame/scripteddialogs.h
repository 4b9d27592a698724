// A dialog service for tests: while it lives, each modal run shows the dialog
// and hands it to the test's script, which ends it (or leaves it to be
// closed; the script given none accepts it); the colour chooser answers what
// the test says (none: cancelled).
#pragma once

#include "frame/dialog.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace qv::test {

class TScriptedDialogs : public IDialogService {
public:
    TScriptedDialogs() : mPrevious(SetDialogService(this)) {}
    ~TScriptedDialogs() override { SetDialogService(mPrevious); }
    TScriptedDialogs(const TScriptedDialogs&) = delete;
    TScriptedDialogs& operator=(const TScriptedDialogs&) = delete;
    int RunModal(QDialog& dialog) override
    {
        dialog.show();
        if (run)
            run(dialog);
        return dialog.result();
    }
    bool AskColor(uint32_t& colorRef) override
    {
        ++colourAsks;
        if (!colourAnswer)
            return false;
        colorRef = *colourAnswer;
        return true;
    }
    std::function<void(QDialog&)> run = [](QDialog& d) { d.accept(); };
    std::optional<uint32_t> colourAnswer;
    int colourAsks = 0;

private:
    IDialogService* mPrevious;
};

// The control of that id in the window, as the kind the test needs.
template <typename W> W* ControlOf(QWidget& window, int id) { return dynamic_cast<W*>(FindControl(window, id)); }

// The control of that id in the window, which the test needs there as that kind.
template <typename W> W& ControlIn(QWidget& window, int id)
{
    W* control = ControlOf<W>(window, id);
    if (!control)
        throw std::runtime_error("no control " + std::to_string(id));
    return *control;
}

// Makes window the active one, so that focus moves as a user's would.
inline void Activate(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace qv::test
