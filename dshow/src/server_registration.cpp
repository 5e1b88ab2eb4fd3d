/*
 * Writes and removes the registry entries of an in-process COM server. RegisterServer creates
 * HKEY_CLASSES_ROOT\CLSID\{clsid} with the description as its default value, plus an
 * InprocServer32 subkey holding the module path and the ThreadingModel value. UnregisterServer
 * removes that whole key tree through RemoveKeyTree.
 */
#include "dshow/server_registration.h"

#include <objbase.h>

#include <cwchar>

#include "common/unique_handle.h"

namespace dshow {
namespace {

LONG SetString(HKEY key, const wchar_t* name, const wchar_t* value) noexcept {
    // REG_SZ takes a size in bytes that includes the terminator; for example, "Both" gives (4 + 1)
    // * 2 = 10 bytes.
    auto bytes = static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
}

}  // namespace

void ClassKeyName(REFCLSID clsid, wchar_t (&name)[64]) noexcept {
    wchar_t text[40] = {};
    // StringFromGUID2 writes the 38-character braced form plus a terminator, which fits in 40.
    // "CLSID\" and the GUID come to 44 characters, which fits in 64.
    StringFromGUID2(clsid, text, 40);
    std::swprintf(name, 64, L"CLSID\\%ls", text);
}

HRESULT RegisterServer(REFCLSID clsid, const wchar_t* description, const wchar_t* modulePath,
                       const wchar_t* threadingModel) noexcept {
    wchar_t keyName[64];
    ClassKeyName(clsid, keyName);
    lnt::UniqueRegKey classKey;
    LONG err = RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_WRITE, nullptr,
                               classKey.put(), nullptr);
    // Each step runs only if every earlier step succeeded, and the first Win32 error is returned
    // as an HRESULT.
    if (err == ERROR_SUCCESS) err = SetString(classKey.get(), nullptr, description);
    lnt::UniqueRegKey serverKey;
    if (err == ERROR_SUCCESS)
        err = RegCreateKeyExW(classKey.get(), L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr,
                              serverKey.put(), nullptr);
    if (err == ERROR_SUCCESS) err = SetString(serverKey.get(), nullptr, modulePath);
    if (err == ERROR_SUCCESS) err = SetString(serverKey.get(), L"ThreadingModel", threadingModel);
    return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err);
}

void RemoveKeyTree(HKEY parent, const wchar_t* name) noexcept {
    {
        lnt::UniqueRegKey key;
        // A key that cannot be opened, for example because it does not exist, is left alone, and
        // the function returns quietly.
        if (RegOpenKeyExW(parent, name, 0, KEY_READ | KEY_WRITE, key.put()) != ERROR_SUCCESS) return;
        wchar_t child[256];
        for (;;) {
            // The length is reset on each pass, because RegEnumKeyExW overwrites it. Registry key
            // names are at most 255 characters plus a terminator.
            DWORD length = 256;
            // Index 0 is always the one enumerated, because deleting a child shifts the remaining
            // indices down.
            if (RegEnumKeyExW(key.get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            RemoveKeyTree(key.get(), child);
            // A subkey that could not be removed would be found first again for ever.
            lnt::UniqueRegKey still;
            if (RegOpenKeyExW(key.get(), child, 0, KEY_READ, still.put()) == ERROR_SUCCESS) break;
        }
    }
    // The inner scope has already closed the key's handle before the key itself is deleted.
    RegDeleteKeyW(parent, name);
}

HRESULT UnregisterServer(REFCLSID clsid) noexcept {
    wchar_t keyName[64];
    ClassKeyName(clsid, keyName);
    RemoveKeyTree(HKEY_CLASSES_ROOT, keyName);
    // Always reports success, including when the key was missing or not fully removed.
    return S_OK;
}

}  // namespace dshow
