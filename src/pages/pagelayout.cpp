/*
 * Turns the rows of a page form into Qt widgets, stacked in one column of form layouts.
 * EnsurePageTemplate registers a builder under the form's dialog id; the builder walks the rows in
 * order and hands each to a TColumn, which keeps the current parent and form layout as its state.
 * A group row replaces both, so the order of the rows decides which frame a control lands in.
 * Widgets are created with a parent and layouts are attached to one, so Qt deletes them with the
 * window.
 */
#include "pages/pagelayout.h"

#include "base/str.h"
#include "frame/dialog.h"
#include "pages/pageform.h"

#include <QtCore/QStringList>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <set>

namespace qv {

namespace {

class TColumn {
public:
    explicit TColumn(QWidget& window) : mWindow(window), mColumn(new QVBoxLayout(&window))
    {
        // Rows that come before the first titled group need a form layout too, so an untitled one
        // is opened here and mForm is set from the start.
        mColumn->setContentsMargins(6, 6, 6, 6);
        StartGroup("");
    }
    // The stretch has to follow the last row, so it waits for the destructor; it takes up the
    // spare height and keeps the rows at the top.
    ~TColumn() { mColumn->addStretch(1); }
    TColumn(const TColumn&) = delete;
    TColumn& operator=(const TColumn&) = delete;

    void StartGroup(const char* title)
    {
        // Frames do not nest: the parent goes back to the window first, and an empty title leaves
        // it there.
        mParent = &mWindow;
        if (*title) {
            auto* box = new QGroupBox(QString::fromUtf8(title), &mWindow);
            mColumn->addWidget(box);
            mParent = box;
            mForm = new QFormLayout(box);
        } else {
            mForm = new QFormLayout;
            mColumn->addLayout(mForm);
        }
        mForm->setRowWrapPolicy(QFormLayout::WrapLongRows);
    }

    void Add(TControlKind kind, int id, int count, const char* caption, bool disabled)
    {
        const QString text = QString::fromUtf8(caption);
        switch (kind) {
        case TControlKind::Edit: {
            QWidget* edit = WithId(new QLineEdit(mParent), id);
            // Edit is the one kind that heeds the disabled flag.
            edit->setEnabled(!disabled);
            mForm->addRow(text, edit);
            break;
        }
        case TControlKind::Text:
            if (!text.isEmpty())
                mForm->addRow(new QLabel(text, mParent));
            mForm->addRow(WithId(new QPlainTextEdit(mParent), id));
            break;
        case TControlKind::Check: mForm->addRow(WithId(new QCheckBox(text, mParent), id)); break;
        case TControlKind::Radios: AddRadios(id, count, text); break;
        case TControlKind::Combo: mForm->addRow(text, WithId(new QComboBox(mParent), id)); break;
        case TControlKind::ReadOnlyEdit: {
            auto* edit = WithId(new QLineEdit(mParent), id);
            edit->setReadOnly(true);
            mForm->addRow(text, edit);
            break;
        }
        case TControlKind::Button:
        case TControlKind::ColourButton: mForm->addRow(WithId(new QPushButton(text, mParent), id)); break;
        case TControlKind::List: mForm->addRow(WithId(new QListWidget(mParent), id)); break;
        case TControlKind::Slider: mForm->addRow(text, WithId(new QSlider(Qt::Horizontal, mParent), id)); break;
        }
    }

    void AddNote(const char* text)
    {
        auto* label = new QLabel(QString::fromUtf8(text), mParent);
        label->setWordWrap(true);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        mForm->addRow(label);
    }

private:
    template <typename W> static W* WithId(W* control, int id)
    {
        SetControlId(*control, id);
        return control;
    }

    // Each run of radio buttons is exclusive on its own, also in a frame
    // that holds two runs.
    void AddRadios(int firstId, int count, const QString& captions)
    {
        const QStringList names = captions.split(QLatin1Char('|'));
        auto* group = new QButtonGroup(mParent);
        for (int i = 0; i < count; ++i) {
            // value(i) gives an empty caption where the text has fewer parts than count, and
            // button i gets the id firstId + i.
            auto* button = WithId(new QRadioButton(names.value(i), mParent), firstId + i);
            group->addButton(button);
            mForm->addRow(button);
        }
    }

    QWidget& mWindow;
    QVBoxLayout* mColumn;
    QWidget* mParent = nullptr;
    QFormLayout* mForm = nullptr;
};

void Build(const TPageForm& form, QWidget& window)
{
    TColumn column(window);
    for (const TPageRow& row : form.rows) {
        switch (row.kind) {
        case TPageRow::Slot: {
            const TSlotControl control = SlotControl(row.slot);
            column.Add(control.kind, control.id, control.count, row.caption, false);
            break;
        }
        case TPageRow::Own: {
            // The buttons of a page's own run are counted by the separators: "A|B|C" has two bars,
            // so three buttons. Slot rows take their count from SlotControl.
            const int count = row.control == TControlKind::Radios ? int(QString::fromUtf8(row.caption).count('|')) + 1 : 1;
            column.Add(row.control, row.id, count, row.caption, row.disabled);
            break;
        }
        case TPageRow::Group: column.StartGroup(row.caption); break;
        case TPageRow::Note: column.AddNote(row.caption); break;
        }
    }
}

} // namespace

void EnsurePageTemplate(const TPageForm& form)
{
    static std::set<int> registered;
    // A second form under a registered id is ignored. The builder holds a copy of the form, yet
    // the captions in it are still pointers, so their texts must outlive the template.
    if (registered.insert(form.dialogId).second)
        RegisterDialogTemplate(form.dialogId, MakeStr(form.caption), [form](QWidget& window) { Build(form, window); });
}

} // namespace qv
