// The filter object and the construction and destruction of its pin.
#include "filter/vcam.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "common/hresult.h"

namespace lnt::filter {
namespace {

void ShowInitFailureBox() {
    MessageBoxA(nullptr, "Could not initialize. Please re-install.", "Lanternis", MB_ICONERROR);
}

std::atomic<InitFailureNotifier> g_notifier{nullptr};

// A string value of a registry key as text, empty when the key or value is missing. The value
// need not end with a zero, so one is always put after what was read.
void ReadRegistryText(HKEY root, const char* subkey, const char* name, char (&out)[MAX_PATH]) {
    out[0] = '\0';
    lnt::UniqueRegKey key;
    if (RegOpenKeyExA(root, subkey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    DWORD type = 0;
    DWORD bytes = MAX_PATH - 1;
    if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        out[0] = '\0';
        return;
    }
    out[bytes < MAX_PATH ? bytes : MAX_PATH - 1] = '\0';
}

// The folder of the module that holds this code: the filter DLL (or a program that links the
// filter statically).
void OwnModuleFolder(char (&out)[MAX_PATH]) {
    out[0] = '\0';
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnModuleFolder), &module))
        return;
    DWORD n = GetModuleFileNameA(module, out, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        out[0] = '\0';
        return;
    }
    char* slash = std::strrchr(out, '\\');
    if (slash) *slash = '\0';
}

}  // namespace

void SetInitFailureNotifier(InitFailureNotifier notifier) noexcept { g_notifier = notifier; }

void ReadInstallPath(char (&out)[MAX_PATH]) {
    ReadRegistryText(HKEY_LOCAL_MACHINE, "Software\\corvane\\Lanternis", "Path", out);
}

void ReadResolution(char (&out)[MAX_PATH]) {
    ReadRegistryText(HKEY_CURRENT_USER, "Software\\corvane\\Lanternis\\IPCam", "Res", out);
}

void NotifyInitFailure() {
    InitFailureNotifier notifier = g_notifier.load();
    (notifier ? notifier : &ShowInitFailureBox)();
}

void ProgramFolder(char (&out)[MAX_PATH]) {
    ReadInstallPath(out);
    // An empty install path would make "\lnt.exe" a program in the root of the current drive.
    if (out[0] == '\0') OwnModuleFolder(out);
}

}  // namespace lnt::filter

// ---- CVCam ----

CVCam::CVCam(IUnknown* outer, HRESULT* hr) : CSource(outer, CLSID_Lanternis) {
    lnt::CritSecLock lock(m_cStateLock);
    // The stream enters itself into the pin list; the filter deletes it with the list.
    auto* stream = new (std::nothrow) CVCamStream(hr, this, L"Camera Out");
    if (!stream) *hr = E_OUTOFMEMORY;
}

dshow::CUnknown* CVCam::CreateInstance(IUnknown* outer, HRESULT* hr) {
    return new (std::nothrow) CVCam(outer, hr);
}

CVCamStream* CVCam::Stream() noexcept { return static_cast<CVCamStream*>(GetPin(0)); }

HRESULT STDMETHODCALLTYPE CVCam::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Applications look for the stream configuration and the pin category on the filter itself.
    if (riid == IID_IAMStreamConfig || riid == IID_IKsPropertySet) {
        *ppv = nullptr;
        CVCamStream* stream = Stream();
        return stream ? stream->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// ---- CVCamStream construction and destruction ----

CVCamStream::CVCamStream(HRESULT* hr, CVCam* filter, LPCWSTR pinName)
    : CSourceStream(hr, filter, pinName), m_pCamFilter(filter) {
    char text[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, text);
    if (n == 0 || n >= MAX_PATH) text[0] = '\0';
    std::snprintf(m_szFramePath, MAX_PATH, "%s~DFB2A1E.tmp", text);

    lnt::filter::ProgramFolder(text);
    std::snprintf(m_szAppPath, MAX_PATH, "%s\\lnt.exe", text);

    // A picture left from an earlier run must not be shown.
    DeleteFileA(m_szFramePath);

    char systemDir[MAX_PATH];
    n = GetSystemDirectoryA(systemDir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) systemDir[0] = '\0';
    lnt::filter::ReadResolution(text);
    // Each pin keeps the size it was made with: a later instance made after "Res" changed must
    // not change the pictures of one that already streams.
    const auto size = lnt::filter::FrameSizeForResolution(text);
    m_nWidth = size.width;
    m_nHeight = size.height;
    m_cbSample = lnt::filter::ImageSize(m_nWidth, m_nHeight);
    char placeholder[MAX_PATH];
    std::snprintf(placeholder, MAX_PATH, "%s\\%s", systemDir, size.placeholder);

    HRESULT loaded = LoadPlaceholder(placeholder);
    if (FAILED(loaded)) {
        if (hr) *hr = loaded;
        return;
    }
    AM_MEDIA_TYPE mt{};
    HRESULT typed = GetMediaType(4, &mt);
    if (SUCCEEDED(typed)) typed = m_mt.Set(mt);
    dshow::FreeMediaType(mt);
    if (FAILED(typed) && hr) *hr = typed;
}

HRESULT CVCamStream::LoadPlaceholder(const char* path) {
    lnt::UniqueKernelHandle file(
        CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        lnt::filter::NotifyInitFailure();
        return hr;
    }
    DWORD high = 0;
    DWORD size = GetFileSize(file.get(), &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return HRESULT_FROM_WIN32(GetLastError());
    const auto image = lnt::filter::ImageSize(m_nWidth, m_nHeight);
    if (high != 0 || size < lnt::filter::kBmpHeaderSize + image) {
        // Too short for the picture the pin announces (or absurdly long): not ours to read.
        OutputDebugStringA("Placeholder picture does not fit the frame size\n");
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    if (!m_picture.Init(size, image)) {
        OutputDebugStringA("Could not allocate m_pImage\n");
        return E_OUTOFMEMORY;
    }
    DWORD read = 0;
    if (!ReadFile(file.get(), m_picture.Image(), size, &read, nullptr)) {
        OutputDebugStringA("ReadFile failed\n");
        return lnt::HResultFromLastError();
    }
    if (!m_picture.Accept(read)) {
        OutputDebugStringA("Placeholder picture does not fit the frame size\n");
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    return S_OK;
}

CVCamStream::~CVCamStream() {
    StopThread();
    // Only a pin that streamed has used lnt; one made just to list the formats (as browsers do)
    // must not end it under another application. The token goes first, so lnt, counting the
    // tokens on this message, no longer sees ours.
    if (!m_hStreamToken) return;
    m_hStreamToken.reset();
    if (HWND lnt = FindWindowA("TFormLNT", nullptr)) PostMessageA(lnt, LNT_MSG_RELEASE, 0, 0);
}
