// The DLL shim: the factory table and the five exports, nothing else.
#include <windows.h>

#include "dshow/class_factory.h"
#include "filter/vcam.h"

namespace {

const dshow::FactoryTemplate kTemplates[] = {
    {L"Lanternis", &CLSID_Lanternis, &CVCam::CreateInstance, nullptr},
};

}  // namespace

extern "C" {

// Loader thread, under the loader lock.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    return dshow::DllEntry(instance, reason, kTemplates);
}

// Any thread.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return dshow::GetClassObject(kTemplates, clsid, riid, ppv);
}

STDAPI DllCanUnloadNow() { return dshow::CanUnloadNow(); }

// The installer's (or regsvr32's) thread.
STDAPI DllRegisterServer() { return lnt::filter::UpdateRegistration(true, dshow::ModuleInstance()); }
STDAPI DllUnregisterServer() { return lnt::filter::UpdateRegistration(false, dshow::ModuleInstance()); }

}  // extern "C"
