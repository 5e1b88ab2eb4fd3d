// The data-protection calls the credential store makes. Tests put stand-ins here to count the
// calls or to make sealing fail; nothing in lnt changes them.
#pragma once

#include <windows.h>
#include <wincrypt.h>

namespace lnt {

using ProtectDataFn = BOOL(WINAPI*)(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                                    CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);
using UnprotectDataFn = BOOL(WINAPI*)(DATA_BLOB* in, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                                      CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);
extern ProtectDataFn g_ProtectData;
extern UnprotectDataFn g_UnprotectData;

}  // namespace lnt
