// The preview window and the about box as a person sees them: the live windows are read back
// from the screen after the same calls the camera component and the tray menu make.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "screenshot.h"
#include "ui/frmAbout.h"
#include "ui/frmPreview.h"
#include "winui/application.h"

namespace {

using lnt::test::Capture;
using lnt::test::CaptureClient;
using lnt::winui::App;

// White means every channel above 200, so the grey that averaged lines give (about 128) and the
// soft edges of text are not counted.
bool IsWhite(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) > 200; }
// Black means every channel below 16.
bool IsBlack(COLORREF c) { return GetRValue(c) < 16 && GetGValue(c) < 16 && GetBValue(c) < 16; }

// Counts white pixels in the half-open rectangle from (x0, y0) up to but not including (x1, y1);
// the centre probe 100,110 to 220,130 covers 120 by 20 = 2400 pixels.
int CountWhite(const Capture& c, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += IsWhite(c.At(x, y));
    return n;
}

// A frame whose left half is red and right half blue, with a white one-pixel line on every
// other row of the middle band (a reduced frame must average those, not keep or drop them).
lnt::Bitmap24 TestFrame(int w, int h) {
    lnt::Bitmap24 f;
    f.Resize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f.TopRow(y);
        for (int x = 0; x < w; ++x) {
            // The band is rows h/3 up to 2h/3: rows 80 to 159 for a height of 240, and 160 to 319
            // for 480.
            const bool band = y >= h / 3 && y < 2 * h / 3;
            if (band && y % 2 == 0) {
                row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 255;
            } else if (band) {
                row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
            } else if (x < w / 2) {
                // Pixels are stored blue, green, red, so red is the third byte of each pixel.
                row[x * 3 + 2] = 255;  // red
            } else {
                row[x * 3] = 255;  // blue
            }
        }
    }
    return f;
}

// The arguments follow the byte order blue, green, red, so Solid(w, h, 0, 255, 0) is pure green.
lnt::Bitmap24 Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    lnt::Bitmap24 f;
    f.Resize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            f.TopRow(y)[x * 3] = b;
            f.TopRow(y)[x * 3 + 1] = g;
            f.TopRow(y)[x * 3 + 2] = r;
        }
    return f;
}

// The parameter is the frame size the camera delivers; the client area is expected to be 320 by
// 240 for either size.
class PreviewAtFrameSize : public ::testing::TestWithParam<SIZE> {};

TEST_P(PreviewAtFrameSize, ShowsNotConnectedThenTheWholeLiveFrameAt320x240) {
    const SIZE frame = GetParam();
    lnt::TFormPreview* f = nullptr;
    // CreateForm sets f to the new form, built for a blank picture of the given frame size.
    App().CreateForm(f, static_cast<int>(frame.cx), static_cast<int>(frame.cy));
    HWND h = f->Handle();
    wchar_t caption[32];
    GetWindowTextW(h, caption, 32);
    EXPECT_STREQ(caption, L"Preview");
    EXPECT_TRUE(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE) & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    EXPECT_EQ(f->imgPreview.Picture().width, frame.cx) << "a blank picture of the frame size";

    f->Show();
    RECT rc;
    GetClientRect(h, &rc);
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 240);
    RECT wr, work;
    GetWindowRect(h, &wr);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // The window's centre is halved with integer division, so it may differ from the work area's
    // centre by one pixel.
    EXPECT_NEAR((wr.left + wr.right) / 2, (work.left + work.right) / 2, 1);

    // Before the camera answers: white "NOT CONNECTED" in the middle of black.
    Capture before = CaptureClient(h);
    EXPECT_TRUE(IsBlack(before.At(5, 5)));
    EXPECT_TRUE(IsBlack(before.At(314, 234)));
    EXPECT_TRUE(IsBlack(before.At(160, 30)));
    EXPECT_GT(CountWhite(before, 100, 110, 220, 130), 40) << "no white text in the centre";
    // The top 100 rows hold no white at all, so the text sits only in the centre.
    EXPECT_EQ(CountWhite(before, 0, 0, 320, 100), 0);
    const std::wstring size = std::to_wstring(frame.cx) + L"x" + std::to_wstring(frame.cy);
    EXPECT_TRUE(lnt::test::SaveWindowPng(h, lnt::test::ArtifactDir(), L"preview_not_connected_" + size));

    f->SetLive(true);
    f->CopyFrame(TestFrame(frame.cx, frame.cy));
    Capture live = CaptureClient(h);
    EXPECT_EQ(live.At(20, 20), RGB(255, 0, 0)) << "left half red";
    EXPECT_EQ(live.At(300, 20), RGB(0, 0, 255)) << "right edge blue: the whole frame is shown";
    EXPECT_EQ(live.At(300, 230), RGB(0, 0, 255));
    // At 320 by 240 the probe rows 110 to 129 contain ten even, white rows of 120 pixels, so 1200
    // white pixels. At 640 by 480 each white row is averaged with a black one, which leaves no
    // pixel above the white threshold.
    EXPECT_EQ(CountWhite(live, 100, 110, 220, 130), frame.cx == 320 ? 120 * 10 : 0)
        << "full size keeps the white lines, reduced averages them";
    if (frame.cx == 640) {
        COLORREF mid = live.At(160, 120);
        // A white row averaged with a black row gives about 128 in each channel.
        EXPECT_NEAR(GetRValue(mid), 128, 20) << "reduced lines average to grey";
    }
    EXPECT_TRUE(lnt::test::SaveWindowPng(h, lnt::test::ArtifactDir(), L"preview_live_" + size));

    // Frames keep arriving while hidden; on show the latest is there at once.
    SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Closing only hides the form: the same handle is shown again below.
    EXPECT_FALSE(f->Visible());
    // A green frame is copied while the form is hidden; the probe after Show must already see it,
    // with no further frame.
    f->CopyFrame(Solid(frame.cx, frame.cy, 0, 255, 0));
    f->Show();
    GetClientRect(h, &rc);
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(CaptureClient(h).At(160, 120), RGB(0, 255, 0));

    // Leaving live mode brings back the "NOT CONNECTED" picture even though a frame was copied.
    f->SetLive(false);
    EXPECT_GT(CountWhite(CaptureClient(h), 100, 110, 220, 130), 40) << "back to NOT CONNECTED";
    f->Hide();
}

// 320 by 240 is shown pixel for pixel, and 640 by 480 is halved in each direction.
INSTANTIATE_TEST_SUITE_P(FrameSizes, PreviewAtFrameSize, ::testing::Values(SIZE{320, 240}, SIZE{640, 480}));

TEST(AboutBox, LayoutTitleLineAndHiding) {
    lnt::TFormAbout* f = nullptr;
    App().CreateForm(f);
    HWND h = f->Handle();
    wchar_t caption[32];
    GetWindowTextW(h, caption, 32);
    EXPECT_STREQ(caption, L"About");
    RECT rc;
    GetClientRect(h, &rc);
    EXPECT_EQ(rc.right, 291);
    EXPECT_EQ(rc.bottom, 218);
    EXPECT_EQ(GetWindowLongPtrW(h, GWL_STYLE) & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

    EXPECT_EQ(f->lbTitle.Text(), L"Lanternis v1.1.3.40");
    LOGFONTW lf{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(f->lbTitle.Handle(), WM_GETFONT, 0, 0)), sizeof lf, &lf);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_FALSE(f->Label2.Text().empty());
    EXPECT_EQ(f->Button1.Text(), L"OK");

    // A width of zero in this table skips the size check, so only the position of those controls
    // is compared.
    struct {
        const lnt::winui::Control& c;
        int x, y, w, h;
    } table[] = {{f->Image1, 11, 11, 159, 33}, {f->Bevel2, 9, 9, 163, 37}, {f->lbTitle, 11, 59, 0, 0},
                 {f->Label2, 11, 75, 0, 0},    {f->Bevel1, 8, 168, 273, 10}, {f->Button1, 208, 185, 75, 25}};
    for (auto& e : table) {
        RECT r = e.c.Bounds();
        EXPECT_EQ(r.left, e.x);
        EXPECT_EQ(r.top, e.y);
        if (e.w) {
            EXPECT_EQ(r.right - r.left, e.w);
            EXPECT_EQ(r.bottom - r.top, e.h);
        }
    }

    f->Show();
    // The banner is on the screen where the picture control is.
    Capture c = CaptureClient(h);
    const lnt::winui::Picture24& banner = f->Image1.Picture();
    ASSERT_EQ(banner.width, 159);
    // The banner pixel at column 80, row 16 is read in blue, green, red order. On screen it sits
    // offset by Image1's origin of 11,11.
    const uint8_t* px = banner.TopRow(16) + 80 * 3;
    EXPECT_EQ(c.At(11 + 80, 11 + 16), RGB(px[2], px[1], px[0]));
    EXPECT_TRUE(lnt::test::SaveWindowPng(h, lnt::test::ArtifactDir(), L"about"));

    // Both OK and the close command only hide the box; showing it again brings back the same form
    // with the same title line.
    SendMessageW(f->Button1.Handle(), BM_CLICK, 0, 0);
    EXPECT_FALSE(f->Visible());
    f->Show();
    SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(f->Visible());
    f->Show();
    EXPECT_EQ(f->lbTitle.Text(), L"Lanternis v1.1.3.40") << "the same box again";
    f->Hide();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The title is set once, before any test creates a form.
    App().SetTitle(L"Lanternis");
    return RUN_ALL_TESTS();
}
