#include <windows.h>

// The tray program's entry point. Start-up, the main form and the tray icon arrive with the
// application shell; until then the program starts and ends without doing anything.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return 0;
}
