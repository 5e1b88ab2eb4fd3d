// Minimal stand-ins for the settings dialog, the about box and the preview window, with their
// real class names, so the main form can create and show them. Their own files replace these.
#pragma once

#include "winui/form.h"

namespace lnt {

class TFormSettings : public winui::Form {
public:
    TFormSettings();
};

class TFormAbout : public winui::Form {
public:
    TFormAbout();
};

class TFormPreview : public winui::Form {
public:
    TFormPreview();
};

extern TFormSettings* FormSettings;
extern TFormAbout* FormAbout;
extern TFormPreview* FormPreview;

}  // namespace lnt
