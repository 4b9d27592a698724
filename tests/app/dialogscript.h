// Modal runs and the colour chooser answered by a script: while it lives,
// every modal dialog is shown and handed to run, which ends it (or leaves it
// to be closed), and the colour chooser answers colour (none: cancelled).
#pragma once

#include "frame/dialog.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

namespace qv::test {

class TDialogScript : public IDialogService {
public:
    TDialogScript() : mPrevious(SetDialogService(this)) {}
    ~TDialogScript() override { SetDialogService(mPrevious); }
    TDialogScript(const TDialogScript&) = delete;
    TDialogScript& operator=(const TDialogScript&) = delete;

    int RunModal(QDialog& dialog) override
    {
        dialog.show();
        if (run)
            run(dialog);
        return dialog.result();
    }
    bool AskColor(uint32_t& colorRef) override
    {
        if (!colour)
            return false;
        colorRef = *colour;
        return true;
    }

    std::function<void(QDialog&)> run;
    std::optional<uint32_t> colour;

private:
    IDialogService* mPrevious;
};

// The control of that id in the window, as the kind the test needs.
template <typename W> W* ControlOf(QWidget& window, int id) { return dynamic_cast<W*>(FindControl(window, id)); }

} // namespace qv::test
