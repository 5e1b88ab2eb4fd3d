// TFormLNT: lnt's hidden main form. It owns the tray icon and the camera component, opens the
// other forms from the tray menu, and answers the control messages other processes post.
//
// Thread: GUI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "tam_trayIcon.h"
#include "winui/form.h"
#include "winui/icon.h"
#include "winui/popup_menu.h"
#include "winui/timer.h"

namespace lnt {

// Posted by the filter when one of its pins that streamed goes away: count "Instances" down,
// end at 0 unless a filter of another application still holds a stream token.
inline constexpr UINT LNT_MSG_RELEASE = 12024;
// Any process may post it: show the settings dialog.
inline constexpr UINT LNT_MSG_SETTINGS = 12025;

// The size of every frame lnt produces; fixed once by TFormLNT::FormCreate from "Res".
extern std::int32_t TargetWidth;
extern std::int32_t TargetHeight;

// Exactly "320x240" (byte for byte) is 320 x 240; any other text is 640 x 480.
struct TargetSize {
    std::int32_t Width, Height;
};
TargetSize TargetSizeFromRes(std::string_view res);

class TIPCam;  // the camera connection component (camera/)

class TFormLNT : public winui::Form {
public:
    TFormLNT();
    ~TFormLNT() override;

    winui::Icon Image1;                  // the program's 16 x 16 icon, the tray icon's picture
    winui::PopupMenu SysTrayPopupMenu;   // the tray menu
    std::unique_ptr<TTrayIcon> FTrayIcon;
    TIPCam* FIPCam = nullptr;            // owned by the form; see camera_seam.h

    void Preview1Click();
    void Settings1Click();
    void About1Click();

    // The application's message hook: sees every queued message of the GUI thread.
    void AppMessage(MSG& msg, bool& handled);

    // Every few seconds: a stream token that vanished without its release message (the
    // application crashed or was killed) counts as that release.
    winui::Timer StreamWatch;

protected:
    void CountRelease();
    void StreamWatchTimer();
    bool FStreamsSeen = false;

    void InitializeComponent() override;
    void FormCreate() override;
    bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

extern TFormLNT* FormLNT;

}  // namespace lnt
