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
    app.CreateForm(FormLNT);
    app.CreateForm(FormSettings);
    if (FormSettings) {
        // The dialog's OK reconnects with the new settings.
        FormSettings->OnRestart = [] {
            if (FormLNT) RestartIPCam(FormLNT->FIPCam);
        };
    }
    app.CreateForm(FormAbout);
    app.CreateForm(FormPreview, TargetWidth, TargetHeight);
    return app.Run();
}

}  // namespace lnt
