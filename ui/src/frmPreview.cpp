/*
 * Shows camera frames in a stretching picture control, with a white-on-black "NOT CONNECTED" label
 * over the same area; SetLive switches which of the two is visible. FormCreate gives the picture a
 * blank image of the run's frame size, CopyFrame replaces it with each new frame, and WM_SIZE
 * keeps both controls filling the client area. The form is kept topmost, is reset to 320 x 240 on
 * every show and is centred on its first show only.
 */
#include "ui/frmPreview.h"

namespace lnt {

TFormPreview::TFormPreview(int targetWidth, int targetHeight)
    : Form(L"TFormPreview"), targetWidth_(targetWidth), targetHeight_(targetHeight) {
    SetCaption(L"Preview");
    SetBorderStyle(winui::BorderStyle::Dialog);
    // The client size stays 320 x 240 whatever the frame size; the picture stretches to fit.
    SetClientSize(320, 240);
}

void TFormPreview::InitializeComponent() {
    RECT rc;
    GetClientRect(Handle(), &rc);
    // The label comes first so it lies above the picture and hides it while it is visible.
    lbConnected.Create(Handle(), L"NOT CONNECTED", 0, 0, Font(), rc.right, rc.bottom, winui::Label::Align::Centre);
    lbConnected.SetColours(RGB(255, 255, 255), RGB(0, 0, 0));
    // Stretching makes frames of any size fill the client area.
    imgPreview.Create(Handle(), 0, 0, rc.right, rc.bottom, /*stretch=*/true);
}

void TFormPreview::FormCreate() {
    imgPreview.SetPicture(targetWidth_, targetHeight_, nullptr);  // black
    // Topmost without moving, resizing or activating the window.
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TFormPreview::FormShow() {
    SetClientSize(320, 240);
    // Centred only once, so a window the user has moved stays where it was put.
    if (!centred_) {
        CenterOnScreen();
        centred_ = true;
    }
}

void TFormPreview::SetLive(bool live) {
    imgPreview.SetVisible(live);
    lbConnected.SetVisible(!live);
}

void TFormPreview::CopyFrame(const Bitmap24& frame) {
    // Drops frames with a zero or negative size, or with fewer bytes than ImageSize() asks for, so
    // SetPicture never reads past the buffer.
    if (frame.bits.size() < frame.ImageSize() || frame.width <= 0 || frame.height <= 0) return;
    imgPreview.SetPicture(frame.width, frame.height, frame.bits.data());
}

bool TFormPreview::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
        case WM_SHOWWINDOW:
            // wParam is nonzero when the window is being shown, zero when hidden.
            if (wParam) FormShow();
            break;
        case WM_SIZE: {
            // Both controls fill the client area whatever its size.
            const int w = LOWORD(lParam), h = HIWORD(lParam);
            // A control whose window does not exist yet is skipped.
            for (HWND child : {imgPreview.Handle(), lbConnected.Handle()})
                if (child) SetWindowPos(child, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case WM_ERASEBKGND: {
            RECT rc;
            GetClientRect(Handle(), &rc);
            FillRect(reinterpret_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            // Returning 1 tells the system the background is erased, so no other brush paints over
            // the black.
            result = 1;
            return true;
        }
        default:
            // Other messages go to the controls first, then to the base form.
            if (winui::RouteToControl(Handle(), msg, wParam, lParam, &result)) return true;
            break;
    }
    return Form::HandleMessage(msg, wParam, lParam, result);
}

}  // namespace lnt
