// The controls of our class library on a plain host window: events reach their control also
// through a group box, the spin edit's number rules hold in the live window, combo selection
// by text is exact apart from letter case, and a stretched picture is averaged, not thinned.
#include <windows.h>

#include <gtest/gtest.h>

#include "winui/controls.h"

namespace {

using namespace lnt::winui;

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (RouteToControl(hwnd, msg, wp, lp, &result)) return result;
    return DefWindowProcW(hwnd, msg, wp, lp);
}

class Host : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = L"LntControlsTestHost";
        RegisterClassExW(&wc);
        window_.reset(CreateWindowExW(0, wc.lpszClassName, L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500,
                                      400, nullptr, nullptr, wc.hInstance, nullptr));
        ASSERT_TRUE(window_);
        font_.reset(CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Sans Serif"));
    }
    void TearDown() override {
        window_.reset();
        UnregisterClassW(L"LntControlsTestHost", GetModuleHandleW(nullptr));
    }
    HWND host() const { return window_.get(); }
    HFONT font() const { return static_cast<HFONT>(font_.get()); }

    lnt::UniqueWindow window_;
    lnt::UniqueGdiObject font_;
};

TEST_F(Host, EventsReachControlsInsideAGroupBox) {
    GroupBox group;
    group.Create(host(), L"Group", 8, 8, 300, 200, font());
    CheckBox check;
    check.Create(group.Handle(), L"Tick", 16, 20, 100, 17, font());
    Button button;
    button.Create(group.Handle(), L"Press", 16, 50, 75, 25, font());
    int checkClicks = 0, buttonClicks = 0;
    check.OnClick = [&] { ++checkClicks; };
    button.OnClick = [&] { ++buttonClicks; };

    SendMessageW(check.Handle(), BM_CLICK, 0, 0);
    SendMessageW(button.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(checkClicks, 1);
    EXPECT_TRUE(check.Checked());
    EXPECT_EQ(buttonClicks, 1);
    // A plain push button: never the default one that Enter would press.
    EXPECT_EQ(GetWindowLongPtrW(button.Handle(), GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
}

TEST_F(Host, SpinEditKeepsWholeNumbersInRange) {
    SpinEdit spin;
    spin.Create(host(), 208, 80, 65, 22, font(), 1, 65535);
    Edit other;
    other.Create(host(), 10, 10, 100, 21, font());

    // Edit and up-down together fill the requested rectangle.
    RECT e = spin.Bounds(), u{};
    GetWindowRect(spin.UpDown(), &u);
    MapWindowPoints(HWND_DESKTOP, host(), reinterpret_cast<POINT*>(&u), 2);
    EXPECT_EQ(e.left, 208);
    EXPECT_EQ(e.top, 80);
    EXPECT_EQ(e.right, u.left);
    EXPECT_EQ(u.right, 208 + 65);
    EXPECT_EQ(e.bottom - e.top, 22);

    spin.SetValue(70000);
    EXPECT_EQ(spin.Text(), L"65535");
    spin.SetValue(-3);
    EXPECT_EQ(spin.Text(), L"1");

    struct {
        const wchar_t* typed;
        int value;
        const wchar_t* afterLeaving;
    } cases[] = {{L"8080", 8080, L"8080"}, {L"", 1, L"1"}, {L"99999", 65535, L"65535"}, {L"0", 1, L"1"},
                 {L"http", 1, L"1"}};
    for (auto& c : cases) {
        spin.SetFocus();
        spin.SetText(c.typed);
        EXPECT_EQ(spin.Value(), c.value) << c.typed;
        other.SetFocus();  // leaving the field brings its text into range
        EXPECT_EQ(spin.Text(), c.afterLeaving) << c.typed;
    }
    // The up-down steps from the number in the field.
    spin.SetValue(65534);
    SendMessageW(spin.UpDown(), WM_KEYDOWN, VK_UP, 0);
    SendMessageW(spin.UpDown(), WM_KEYUP, VK_UP, 0);
    EXPECT_EQ(spin.Value(), 65535);
}

TEST_F(Host, ComboSelectsWholeTextIgnoringCaseOnly) {
    ComboBox combo;
    combo.Create(host(), 10, 10, 200, font());
    for (const wchar_t* item : {L"Axis 206", L"Panasonic BL-C101", L"Panasonic BL-C111 ", L"Sony SNC-Z20P"})
        combo.AddItem(item);
    int picks = 0;
    combo.OnChange = [&] { ++picks; };

    struct {
        const wchar_t* text;
        int index;
    } cases[] = {{L"Axis 206", 0},           {L"AXIS 206", 0}, {L"panasonic bl-c111 ", 2},
                 {L"Panasonic BL-C111", -1}, {L"Axis", -1},    {L"", -1},
                 {L"sony snc-z20p", 3}};
    for (auto& c : cases) {
        combo.SelectText(c.text);
        EXPECT_EQ(combo.ItemIndex(), c.index) << c.text;
        EXPECT_EQ(combo.Text(), c.index < 0 ? std::wstring() : combo.Item(c.index)) << c.text;
    }
    EXPECT_EQ(picks, 0);  // selecting from code is no pick by the user
}

TEST_F(Host, StretchedPictureIsAveragedNotThinned) {
    Image image;
    image.Create(host(), 0, 0, 320, 240, /*stretch=*/true);
    // 640 x 480 of alternating white and black rows: halved, every row is a mix of both.
    lnt::winui::Picture24 frame;
    frame.Resize(640, 480);
    for (int y = 0; y < 480; y += 2) memset(frame.TopRow(y), 255, 640 * 3);
    image.SetPicture(frame);

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 320, -240, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, target);
    RECT rc{0, 0, 320, 240};
    image.Paint(dc, rc);
    GdiFlush();
    const auto* px = static_cast<const unsigned char*>(bits);
    int mixed = 0;
    for (int y = 10; y < 230; y += 10) {
        unsigned char v = px[y * 960 + 160 * 3];
        if (v > 40 && v < 215) ++mixed;
    }
    EXPECT_EQ(mixed, 22) << "rows were dropped instead of averaged";
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

}  // namespace
