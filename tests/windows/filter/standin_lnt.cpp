// Stands in for lnt.exe in the graph tests: it counts its start on a semaphore the test owns
// and ends at once, as a second lnt would.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (HANDLE starts = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, "Lanternis.Test.LntStarts")) {
        ReleaseSemaphore(starts, 1, nullptr);
        CloseHandle(starts);
    }
    return 0;
}
