// Deliberately wrong deliverables that the PE check must reject: a console program, and a DLL
// with a sixth export that imports a MinGW runtime DLL.
#include <windows.h>

extern "C" {
void* pthread_self(void);
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
STDAPI DllGetClassObject(REFCLSID, REFIID, void**) { return E_FAIL; }
STDAPI DllCanUnloadNow() { return S_OK; }
STDAPI DllRegisterServer() { return E_FAIL; }
STDAPI DllUnregisterServer() { return E_FAIL; }
__declspec(dllexport) void* Extra() { return pthread_self(); }
}
