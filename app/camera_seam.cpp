#include "camera_seam.h"

#include <type_traits>

#include "camera/tam_ipcam.h"
#include "frmGlobal.h"
#include "standins.h"

namespace lnt {

namespace {
// The preview window drives the live picture once it is a PreviewSink; a form that is not one
// yet gets no frames.
template <class Form>
PreviewSink* PreviewOf(Form* form) {
    if constexpr (std::is_base_of_v<PreviewSink, Form>) {
        return form;
    } else {
        (void)form;
        return nullptr;
    }
}
}  // namespace

TIPCam* CreateIPCamAndRestart(TFormLNT& owner) {
    if (!g_CameraEnabled) return nullptr;
    auto* cam = new TIPCam(owner.Handle(), TargetWidth, TargetHeight);
    // Looked up at every use: the first restart comes before the preview window exists.
    cam->SetPreviewSource([] { return PreviewOf(FormPreview); });
    cam->Restart();
    return cam;
}

void DestroyIPCam(TIPCam* cam) { delete cam; }

}  // namespace lnt
