/*
 * Defines the three global form pointers, which start out null, and the constructors that give
 * each form its window class name, its caption and a dialog border.
 */
#include "standins.h"

namespace lnt {

TFormSettings* FormSettings = nullptr;
TFormAbout* FormAbout = nullptr;
TFormPreview* FormPreview = nullptr;

TFormSettings::TFormSettings() : Form(L"TFormSettings") {
    SetCaption(L"Settings");
    SetBorderStyle(winui::BorderStyle::Dialog);
}

TFormAbout::TFormAbout() : Form(L"TFormAbout") {
    SetCaption(L"About");
    SetBorderStyle(winui::BorderStyle::Dialog);
}

TFormPreview::TFormPreview() : Form(L"TFormPreview") {
    SetCaption(L"Preview");
    SetBorderStyle(winui::BorderStyle::Dialog);
}

}  // namespace lnt
