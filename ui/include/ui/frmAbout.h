// The about box: a banner, the title line "<application title> v<file version>" and a line
// about the maker. Thread: GUI thread only.
#pragma once

#include <string>

#include "winui/controls.h"
#include "ui/version_text.h"
#include "winui/form.h"

namespace lnt {

class TFormAbout : public winui::Form {
public:
    TFormAbout();

    winui::Image Image1;
    winui::Bevel Bevel2, Bevel1;
    winui::Label lbTitle, Label2;
    winui::Button Button1;

    void Button1Click();

protected:
    void InitializeComponent() override;
    void FormCreate() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    UniqueGdiObject boldFont_;
};

inline TFormAbout* FormAbout = nullptr;

}  // namespace lnt
