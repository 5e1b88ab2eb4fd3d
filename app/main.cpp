/*
 * Windows entry point; the process exit code is what RunLnt returns.
 */
#include <windows.h>

#include "startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return lnt::RunLnt(); }
