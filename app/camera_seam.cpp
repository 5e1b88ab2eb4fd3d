#include "camera_seam.h"

#include "camera/tam_ipcam.h"
#include "frmGlobal.h"
#include "ui/frmPreview.h"

namespace lnt {

TIPCam* CreateIPCamAndRestart(TFormLNT& owner) {
    if (!g_CameraEnabled) return nullptr;
    auto* cam = new TIPCam(owner.Handle(), TargetWidth, TargetHeight);
    // Looked up at every use: the first restart comes before the preview window exists.
    cam->SetPreviewSource([]() -> PreviewSink* { return FormPreview; });
    cam->Restart();
    return cam;
}

void RestartIPCam(TIPCam* cam) {
    if (cam) cam->Restart();
}

void DestroyIPCam(TIPCam* cam) { delete cam; }

}  // namespace lnt
