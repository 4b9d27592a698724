// The program's about box: its picture (pressing it opens the maker's web
// page and leaves the box open), the version of the program's file format
// and OK. UI thread only.
#pragma once

#include "frame/dialog.h"

namespace qv {

class ICtrlerText;

class TAboutDlg : public TDlg {
public:
    TAboutDlg();
    // Writes the version label over the template's placeholder.
    int OnInitDialog() override;

private:
    void OnPicture();
    ICtrlerText* mpVersionText;
};

// "Version " and the file-format version as text ("3.0.4").
TStr AboutVersionText();

} // namespace qv
