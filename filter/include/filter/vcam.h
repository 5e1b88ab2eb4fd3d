// The "Lanternis" source filter CVCam and its one output pin CVCamStream "Camera Out": RGB24
// video read from lnt's frame file, sample by sample.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>

#include <atomic>

#include "common/unique_handle.h"
#include "dshow/source_filter.h"
#include "filter/frame_format.h"

// {1803404B-63D8-4F9B-B827-414612911543}
DEFINE_GUID(CLSID_Lanternis, 0x1803404b, 0x63d8, 0x4f9b, 0xb8, 0x27, 0x41, 0x46, 0x12, 0x91, 0x15, 0x43);

constexpr UINT LNT_MSG_RELEASE = 12024;

namespace lnt::filter {
// Told when the placeholder picture cannot be opened; by default the "Could not initialize"
// message box. Tests put a function of their own here so nothing waits for a person.
using InitFailureNotifier = void (*)();
void SetInitFailureNotifier(InitFailureNotifier notifier) noexcept;  // null: the message box

// DllRegisterServer/DllUnregisterServer; `module` is the DLL whose path is registered.
HRESULT UpdateRegistration(bool registering, HMODULE module) noexcept;
}  // namespace lnt::filter

class CVCamStream;

class CVCam final : public dshow::CSource {
public:
    // The class factory's creation function. Application thread.
    static dshow::CUnknown* CreateInstance(IUnknown* outer, HRESULT* hr);

    // Any thread.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    CVCamStream* Stream() noexcept;

private:
    CVCam(IUnknown* outer, HRESULT* hr);
};

class CVCamStream final : public dshow::CSourceStream, public IAMStreamConfig, public IKsPropertySet {
public:
    // Application thread, under the filter's state lock.
    CVCamStream(HRESULT* hr, CVCam* filter, LPCWSTR pinName);
    ~CVCamStream() override;

    // IUnknown of every interface of the pin: own interfaces, the filter's count.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        return NonDelegatingQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return CBaseOutputPin::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return CBaseOutputPin::Release(); }
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Streaming thread.
    HRESULT OnThreadCreate() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

    // Leaving Stopped (application thread, state lock held): takes the stream's picture size and
    // frame interval from the current type, so the streaming thread never reads the type.
    HRESULT Active() override;

    // Connecting thread (application). What reads or changes the current type takes the filter's
    // state lock; CheckMediaType needs only the pin's fixed size.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* mt) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

    // IAMStreamConfig: application threads.
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* mt) override;
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** mt) override;
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override;

    // IKsPropertySet: application threads.
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, void* instance, DWORD instanceLength,
                                  void* data, DWORD dataLength) override;
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, void* instance, DWORD instanceLength,
                                  void* data, DWORD dataLength, DWORD* returned) override;
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

    // Streaming thread (FillBuffer), or a test that drives the pin directly.
    HRESULT ReadFrameFile();

    const char* FramePath() const noexcept { return m_szFramePath; }
    const char* AppPath() const noexcept { return m_szAppPath; }
    // The pin's frame size, fixed at its construction from "Res". Any thread.
    int Width() const noexcept { return m_nWidth; }
    int Height() const noexcept { return m_nHeight; }

private:
    HRESULT LoadPlaceholder(const char* path);
    // The pin's one type with the given frame interval. Under the state lock.
    HRESULT BuildType(AM_MEDIA_TYPE* mt, int64_t frameInterval) const;
    int64_t CurrentInterval() const noexcept;

    char m_szFramePath[MAX_PATH] = {};
    char m_szAppPath[MAX_PATH] = {};
    CVCam* const m_pCamFilter;
    int m_nWidth = 320;
    int m_nHeight = 240;
    lnt::CriticalSection m_csFrame;  // FillBuffer against itself
    lnt::filter::PictureBuffer m_picture;  // the picture (placeholder, later the frame file)
    int32_t m_nFrame = 0;
    // Set by Active from the current type before the streaming thread starts.
    int64_t m_rtFrameLength = lnt::filter::kFrameLength;
    size_t m_cbSample = 0;  // the picture size, fixed with the frame size
    // Held from the first streaming run until the pin goes away: tells lnt that this pin still
    // uses it, and vanishes with the process if the application crashes.
    lnt::UniqueKernelHandle m_hStreamToken;
};
