// Proves the Windows tier works end to end: a window created under wine can be found by its
// class name alone, the way the filter finds lnt's main window.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/unique_handle.h"

namespace {

constexpr wchar_t kClass[] = L"LanternisHarnessProbe";

TEST(HarnessWindow, HiddenTopLevelWindowIsFoundByClassName) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    ATOM atom = RegisterClassExW(&wc);
    ASSERT_NE(atom, 0) << GetLastError();

    ASSERT_EQ(FindWindowA("LanternisHarnessProbe", nullptr), nullptr);
    lnt::UniqueWindow wnd(CreateWindowExW(0, kClass, L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                          nullptr, nullptr, wc.hInstance, nullptr));
    ASSERT_TRUE(wnd);
    EXPECT_FALSE(IsWindowVisible(wnd.get()));
    EXPECT_EQ(FindWindowA("LanternisHarnessProbe", nullptr), wnd.get());

    wnd.reset();
    EXPECT_EQ(FindWindowA("LanternisHarnessProbe", nullptr), nullptr);
    UnregisterClassW(kClass, wc.hInstance);
}

TEST(HarnessWindow, ResettingAnOwnerKeepsLastError) {
    lnt::UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event);
    SetLastError(ERROR_FILE_NOT_FOUND);
    event.reset();
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
