// Building the windows of dialogs and property pages: the template of each
// is a column of rows and titled groups whose controls carry their ids
// (dialog.h). Texts are UTF-8. UI thread only.
#pragma once

#include <initializer_list>

class QBoxLayout;
class QCheckBox;
class QFormLayout;
class QLineEdit;
class QWidget;

namespace qv {

// A form of label-and-control rows inside a box layout.
class TDialogForm {
public:
    // The window's top-level column.
    explicit TDialogForm(QWidget& window);
    // A titled group below the rows made so far; its rows go into it.
    TDialogForm Group(const char* title);

    QLineEdit& Edit(int id, const char* label);
    QCheckBox& Check(int id, const char* text);
    // Buttons firstId, firstId + 1, ... with these texts.
    void Radios(int firstId, std::initializer_list<const char*> texts);
    // "OK" (1) and, unless omitted, "Cancel" (2), ending the dialog.
    void OkCancel(bool withCancel = true);

    QWidget& Window() const { return mWindow; }

private:
    TDialogForm(QWidget& window, QBoxLayout& column);
    QFormLayout& Form();
    template <typename W> W& Row(int id, const char* label, W* control);

    QWidget& mWindow;
    QBoxLayout& mColumn;
    QFormLayout* mForm = nullptr;
};

} // namespace qv
