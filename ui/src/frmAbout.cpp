/*
 * Builds the about box: a banner in a boxed frame, a bold title line, a line of text and an OK
 * button that hides the form. InitializeComponent makes the controls and the bold font first, then
 * FormCreate fills in and sizes the title, which needs the application title and the version text
 * known only at run time. The bold font belongs to the form and must outlive the title label that
 * draws with it.
 */
#include "ui/frmAbout.h"

#include "resource_names.h"
#include "winui/application.h"

namespace lnt {

// The class name passed to Form is the window class name; the client size and dialog border are
// set before the window exists.
TFormAbout::TFormAbout() : Form(L"TFormAbout") {
    SetCaption(L"About");
    SetClientSize(291, 218);
    SetBorderStyle(winui::BorderStyle::Dialog);
}

void TFormAbout::InitializeComponent() {
    HWND form = Handle();
    HFONT font = Font();
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    // A bold copy of the form's font, kept in boldFont_ because the title label goes on drawing
    // with it.
    boldFont_.reset(CreateFontIndirectW(&lf));

    // The picture comes before its frame so it lies above it.
    Image1.Create(form, 11, 11, 159, 33, /*stretch=*/false);
    Bevel2.Create(form, 9, 9, 163, 37, winui::Bevel::Shape::Box);
    // Created empty; FormCreate fills in the text and the size.
    lbTitle.Create(form, L"", 11, 59, static_cast<HFONT>(boldFont_.get()));
    Label2.Create(form, L"By Corvane: your network camera as a webcam.", 11, 75, font);
    Bevel1.Create(form, 8, 168, 273, 10, winui::Bevel::Shape::BottomLine);
    Button1.Create(form, L"OK", 208, 185, 75, 25, font);
    Button1.OnClick = [this] { Button1Click(); };

    winui::Picture24 banner;
    // With no such bitmap resource the picture stays empty and no error is shown.
    if (winui::LoadBitmapResource(GetModuleHandleW(nullptr), res::kAboutPicture, &banner)) Image1.SetPicture(banner);
}

void TFormAbout::FormCreate() {
    CenterOnScreen();
    const std::wstring title = winui::App().Title() + L" v" + GetVersionText();
    lbTitle.SetText(title);
    // The label sizes itself to its text, as when it was made.
    HDC dc = GetDC(Handle());
    HGDIOBJ old = SelectObject(dc, boldFont_.get());
    SIZE ext{};
    // Measured with the bold font selected, because that is the label's font; the old font goes
    // back before the DC is released.
    GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &ext);
    SelectObject(dc, old);
    ReleaseDC(Handle(), dc);
    SetWindowPos(lbTitle.Handle(), nullptr, 0, 0, ext.cx, ext.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Hiding instead of destroying lets the same form be shown again.
void TFormAbout::Button1Click() { Hide(); }

bool TFormAbout::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // Neither button is bound to Enter or Escape.
    if (winui::RouteFormControls(Handle(), msg, wParam, lParam, &result)) return true;
    return Form::HandleMessage(msg, wParam, lParam, result);
}

}  // namespace lnt
