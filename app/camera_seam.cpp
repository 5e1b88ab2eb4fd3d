#include "camera_seam.h"

namespace lnt {

TIPCam* CreateIPCamAndRestart(TFormLNT&) { return nullptr; }

void DestroyIPCam(TIPCam*) {}

}  // namespace lnt
