// Where the main form meets the camera component.
#pragma once

namespace lnt {

class TFormLNT;
class TIPCam;

// Creates the camera component owned by the form (320 x 240, child of the form) and starts
// its first connection attempt. Returns the component, or nullptr when there is none.
TIPCam* CreateIPCamAndRestart(TFormLNT& owner);
// Starts a new connection attempt with the settings as stored now (the settings dialog's OK).
void RestartIPCam(TIPCam* cam);
// Frees what CreateIPCamAndRestart returned (the form's destructor calls it).
void DestroyIPCam(TIPCam* cam);

// Tests of the shell alone switch this off: CreateIPCamAndRestart then creates nothing, so no
// reader connects and no status messages keep the test's message queue busy.
inline bool g_CameraEnabled = true;

}  // namespace lnt
