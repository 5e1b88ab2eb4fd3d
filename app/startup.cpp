#include "startup.h"

#include "camera_seam.h"
#include "frmGlobal.h"
#include "settings/frmSettings.h"
#include "settings/tam_registry.h"
#include "ui/frmAbout.h"
#include "ui/frmPreview.h"
#include "winui/application.h"

namespace lnt {

HANDLE g_InstanceMutex = nullptr;

bool IsAlreadyRunning() {
    g_InstanceMutex = CreateMutexA(nullptr, TRUE, "LNT_MUTEX_ID");
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

int RunLnt() {
    winui::Application& app = winui::App();

    // Every process reads the counter and writes back what it read, also one that ends next.
    RegWriteInteger("", "", "", "Instances", RegReadInteger("", "", "", "Instances", 0));

    // A second start ends at once: no window, no icon, no message to the running one.
    if (IsAlreadyRunning()) return 0;

    RegWriteInteger("", "", "", "Instances", 0);

    app.ShowMainForm = false;
    app.SetTitle(L"Lanternis");
    try {
        app.CreateForm(FormLNT);
        app.CreateForm(FormSettings);
        // The dialog's OK reconnects with the new settings.
        FormSettings->OnRestart = [] {
            if (FormLNT) RestartIPCam(FormLNT->FIPCam);
        };
        app.CreateForm(FormAbout);
        app.CreateForm(FormPreview, TargetWidth, TargetHeight);
    } catch (...) {
        // A window that cannot be created (no desktop heap left, a broken display session):
        // without it lnt cannot do its work, so it says why and ends, leaving no icon behind.
        app.HandleException();
        if (FormLNT) FormLNT->FTrayIcon.reset();
        return kStartFailed;
    }
    return app.Run();
}

}  // namespace lnt
