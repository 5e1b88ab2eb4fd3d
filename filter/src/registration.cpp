// Self-registration: the COM server keys first and the video input device entry second;
// removal in the opposite order.
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <wrl/client.h>

#include "dshow/server_registration.h"
#include "filter/vcam.h"

using Microsoft::WRL::ComPtr;

namespace lnt::filter {
namespace {

// Video major type with GUID_NULL as subtype, so no particular subtype is listed.
const REGPINTYPES kPinType = {&MEDIATYPE_Video, &GUID_NULL};

// The registered pin is called "Output"; the live pin "Camera Out".
const REGFILTERPINS kPin = {
    const_cast<LPWSTR>(L"Output"), FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kPinType,
};

// rgPins points at the namespace-level kPin, so the record stays valid after it is returned.
// MERIT_DO_NOT_USE keeps automatic graph building from picking the filter unasked.
REGFILTER2 FilterRecord() {
    REGFILTER2 record{};
    record.dwVersion = 1;
    record.dwMerit = MERIT_DO_NOT_USE;
    record.cPins = 1;
    record.rgPins = &kPin;
    return record;
}

}  // namespace

// Registering writes the COM server keys and then the video input device entry. Unregistering
// removes the device entry first and deletes the server keys only if that removal succeeded. The
// first failure is returned.
HRESULT UpdateRegistration(bool registering, HMODULE module) noexcept {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    if (n == 0) return HRESULT_FROM_WIN32(GetLastError());
    // A cut path would register a DLL that is not there.
    if (n >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    wchar_t widePath[MAX_PATH];
    // Length -1 converts the terminating zero too, so widePath ends properly.
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());

    const HRESULT coInit = CoInitialize(nullptr);
    // When unregistering, hr starts as the CoInitialize result, so a failed COM start skips all
    // registry work.
    HRESULT hr = coInit;
    if (registering) hr = dshow::RegisterServer(CLSID_Lanternis, L"Lanternis", widePath, L"Both");

    if (SUCCEEDED(hr)) {
        ComPtr<IFilterMapper2> mapper;
        hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void**>(mapper.GetAddressOf()));
        if (SUCCEEDED(hr)) {
            if (registering) {
                REGFILTER2 record = FilterRecord();
                IMoniker* moniker = nullptr;
                hr = mapper->RegisterFilter(CLSID_Lanternis, L"Lanternis", &moniker,
                                            &CLSID_VideoInputDeviceCategory, nullptr, &record);
                // Only the registration itself is needed, so the returned moniker is released at
                // once.
                if (moniker) moniker->Release();
            } else {
                hr = mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, nullptr, CLSID_Lanternis);
            }
        }
    }
    if (!registering && SUCCEEDED(hr)) hr = dshow::UnregisterServer(CLSID_Lanternis);

    CoFreeUnusedLibraries();
    // S_FALSE also counts as success here, and each successful CoInitialize needs its own
    // CoUninitialize.
    if (SUCCEEDED(coInit)) CoUninitialize();
    return hr;
}

}  // namespace lnt::filter
