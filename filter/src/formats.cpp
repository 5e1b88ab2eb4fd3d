// The pin's one format (RGB24 at the frame size), buffer sizing, IAMStreamConfig and the
// capture pin category through IKsPropertySet.
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <wrl/client.h>

#include <cstring>

#include "dshow/media_type.h"
#include "filter/vcam.h"

using Microsoft::WRL::ComPtr;

namespace {

// Sets only the bitmap header and empty rectangles; the caller fills AvgTimePerFrame and the type
// fields. For 320 x 240 the image size is ((320*24+31)/32)*4 = 960 bytes a row, times 240 rows =
// 230400; for 640 x 480 it is 1920 * 480 = 921600.
void FillVideoHeader(VIDEOINFOHEADER& vih, int width, int height) {
    BITMAPINFOHEADER& bmi = vih.bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = width;
    bmi.biHeight = height;  // positive: bottom-up rows
    bmi.biPlanes = 1;
    bmi.biBitCount = 24;
    bmi.biCompression = BI_RGB;
    bmi.biSizeImage = lnt::filter::ImageSize(width, height);
    bmi.biClrImportant = 0;
    SetRectEmpty(&vih.rcSource);
    SetRectEmpty(&vih.rcTarget);
}

// Returns 0 for any type whose format block is not a whole VIDEOINFOHEADER, so nothing past the
// block is ever read.
LONG ImageSizeOf(const AM_MEDIA_TYPE& mt) {
    if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat) return 0;
    return static_cast<LONG>(reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biSizeImage);
}

}  // namespace

// Hands out the pin's two own interfaces; everything else, IUnknown included, goes to the base
// pin.
HRESULT STDMETHODCALLTYPE CVCamStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IAMStreamConfig) return dshow::GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    if (riid == IID_IKsPropertySet) return dshow::GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// Reads the current type, so it runs under the state lock. A missing format or an interval outside
// 200000..50000000 gives kFrameLength: a type stamped 0 ("any") yields 666666, while 333333 stays
// 333333.
int64_t CVCamStream::CurrentInterval() const noexcept {
    const AM_MEDIA_TYPE& mt = *m_mt;
    if (mt.formattype != FORMAT_VideoInfo || mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat)
        return lnt::filter::kFrameLength;
    const int64_t interval = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
    return lnt::filter::FrameIntervalAllowed(interval) ? interval : lnt::filter::kFrameLength;
}

// Frees whatever mt held first, so a type that is already filled can be rebuilt in place. The
// sample size equals the image size, e.g. 230400 for 320 x 240.
HRESULT CVCamStream::BuildType(AM_MEDIA_TYPE* mt, int64_t frameInterval) const {
    dshow::FreeMediaType(*mt);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(dshow::AllocFormat(*mt, sizeof(VIDEOINFOHEADER)));
    if (!vih) return E_OUTOFMEMORY;
    vih->AvgTimePerFrame = frameInterval;
    FillVideoHeader(*vih, m_nWidth, m_nHeight);
    mt->majortype = MEDIATYPE_Video;
    mt->subtype = MEDIASUBTYPE_RGB24;
    mt->formattype = FORMAT_VideoInfo;
    mt->bTemporalCompression = FALSE;
    mt->bFixedSizeSamples = TRUE;
    mt->lSampleSize = vih->bmiHeader.biSizeImage;
    mt->pUnk = nullptr;
    return S_OK;
}

// Nine positions in all: 0 is a copy of the current type, 1 to 8 are built, and 9 or more end the
// list before the lock is taken.
HRESULT CVCamStream::GetMediaType(int position, AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    if (position > 8) return VFW_S_NO_MORE_ITEMS;
    lnt::CritSecLock lock(m_pCamFilter->StateLock());
    if (position == 0) return dshow::CopyMediaType(mt, m_mt.get());
    // Positions 1 to 8 are one and the same type, built afresh from the pin's own frame size at
    // the frame rate the pin streams at.
    return BuildType(mt, CurrentInterval());
}

namespace {

// The pin's size and subtype, and a frame interval that is 0 (any) or one the pin offers.
bool FitsThePin(const AM_MEDIA_TYPE& mt, int width, int height) {
    // Anything other than RGB24 video with a whole VIDEOINFOHEADER is refused before the block is
    // read.
    if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_RGB24 || mt.formattype != FORMAT_VideoInfo ||
        mt.cbFormat < sizeof(VIDEOINFOHEADER) || !mt.pbFormat)
        return false;
    const auto& vih = *reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    const BITMAPINFOHEADER& bmi = vih.bmiHeader;
    if (bmi.biWidth != width || bmi.biHeight != height || bmi.biBitCount != 24 || bmi.biCompression != BI_RGB)
        return false;
    // An interval of 0 passes and means any rate; every other value must lie inside the advertised
    // range.
    return vih.AvgTimePerFrame == 0 || lnt::filter::FrameIntervalAllowed(vih.AvgTimePerFrame);
}

}  // namespace

// Takes no lock: it reads only the frame size, which is fixed at construction.
HRESULT CVCamStream::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    return FitsThePin(*mt, m_nWidth, m_nHeight) ? S_OK : E_INVALIDARG;
}

HRESULT CVCamStream::SetMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    // The same test as CheckMediaType, reported with the error code a refused connection type
    // uses.
    if (!FitsThePin(*mt, m_nWidth, m_nHeight)) return VFW_E_INVALIDMEDIATYPE;
    lnt::CritSecLock lock(m_pCamFilter->StateLock());
    // The connected type always names the rate the samples have: "any rate" becomes the current.
    const auto& vih = *reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    dshow::MediaType type;
    // A peer that asks for 333333 gets 333333; one that asks for 0 gets the pin's current
    // interval, so the stored type never says 0.
    HRESULT hr = BuildType(type.get(), vih.AvgTimePerFrame ? vih.AvgTimePerFrame : CurrentInterval());
    if (FAILED(hr)) return hr;
    return m_mt.Set(*type);
}

HRESULT CVCamStream::Active() {
    // The streaming thread does not exist yet and the type cannot change before it has ended
    // (Connect and SetFormat want a stopped filter): what it needs is copied here.
    m_rtFrameLength = CurrentInterval();
    return CSourceStream::Active();
}

// Refuses buffers until a picture has been loaded. A request for 0 buffers becomes 2, and every
// buffer holds one image of the current type.
HRESULT CVCamStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    lnt::CritSecLock lock(m_pCamFilter->StateLock());
    if (!allocator || !request) return E_POINTER;
    if (!m_picture.Bits()) return E_FAIL;
    if (request->cBuffers == 0) request->cBuffers = 2;
    request->cbBuffer = ImageSizeOf(*m_mt);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator that agrees but grants smaller buffers than one image fails the connection.
    return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

// Under the lock, in order: the filter must be stopped, the type must fit, the old type is saved,
// and the new one is built and stored. The lock is released before ReconnectPin and taken again
// only to restore the saved type.
HRESULT STDMETHODCALLTYPE CVCamStream::SetFormat(AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    dshow::MediaType previous;
    {
        lnt::CritSecLock lock(m_pCamFilter->StateLock());
        if (!m_pCamFilter->IsStopped()) return VFW_E_NOT_STOPPED;
        // The pin has one size and one subtype; only the frame rate is the application's choice.
        if (!FitsThePin(*mt, m_nWidth, m_nHeight)) return VFW_E_INVALIDMEDIATYPE;
        // FitsThePin has already checked that pbFormat holds a whole VIDEOINFOHEADER.
        const int64_t asked = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame;
        HRESULT hr = previous.Set(*m_mt);
        if (FAILED(hr)) return hr;
        dshow::MediaType chosen;
        hr = BuildType(chosen.get(), asked ? asked : CurrentInterval());
        if (SUCCEEDED(hr)) hr = m_mt.Set(*chosen);
        if (FAILED(hr)) return hr;
    }
    ComPtr<IPin> peer;
    // An unconnected pin keeps the new type for its next connection and needs no reconnect.
    if (ConnectedTo(&peer) != S_OK || !peer) return S_OK;
    // The peer is only a test for a connection; its reference is dropped at once.
    peer.Reset();
    // The peer must take the new type. If the graph cannot connect it again, the application
    // hears so, and the pin keeps the type it had.
    HRESULT hr = Filter()->ReconnectPin(static_cast<IPin*>(this));
    if (FAILED(hr)) {
        lnt::CritSecLock lock(m_pCamFilter->StateLock());
        // The result of restoring is ignored; the reconnect error is what the caller sees.
        m_mt.Set(*previous);
        return hr;
    }
    return S_OK;
}

// A fresh copy of the current type, which the caller frees with DeleteMediaType.
HRESULT STDMETHODCALLTYPE CVCamStream::GetFormat(AM_MEDIA_TYPE** mt) {
    if (!mt) return E_POINTER;
    lnt::CritSecLock lock(m_pCamFilter->StateLock());
    *mt = dshow::CreateMediaType(m_mt.get());
    return *mt ? S_OK : E_OUTOFMEMORY;
}

// Eight records, matching the indices 0 to 7 that GetStreamCaps serves.
HRESULT STDMETHODCALLTYPE CVCamStream::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = 8;
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

// Each of the eight indices gives the same record. The type starts as a copy of the current one,
// keeping its frame interval, and its size, subtype and header are then written over.
HRESULT STDMETHODCALLTYPE CVCamStream::GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) {
    if (!mt || !caps) return E_POINTER;
    *mt = nullptr;
    if (index < 0) return E_INVALIDARG;
    // Past the last index: S_FALSE, with *mt left null.
    if (index >= 8) return S_FALSE;
    lnt::CritSecLock lock(m_pCamFilter->StateLock());
    *mt = dshow::CreateMediaType(m_mt.get());
    if (!*mt) return E_OUTOFMEMORY;
    AM_MEDIA_TYPE& type = **mt;
    // A copy without a whole format block gets a new one before the header is written into it.
    if (type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat) {
        if (!dshow::AllocFormat(type, sizeof(VIDEOINFOHEADER))) {
            dshow::DeleteMediaType(*mt);
            *mt = nullptr;
            return E_OUTOFMEMORY;
        }
    }
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
    FillVideoHeader(*vih, m_nWidth, m_nHeight);
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    type.bTemporalCompression = FALSE;
    type.bFixedSizeSamples = FALSE;
    type.lSampleSize = vih->bmiHeader.biSizeImage;
    type.cbFormat = sizeof(VIDEOINFOHEADER);

    // The advertised interval range runs from 200000 (50 frames a second) to 50000000 (one frame
    // every five seconds), whatever the pin's frame size.
    const auto& n = lnt::filter::kCaps;
    VIDEO_STREAM_CONFIG_CAPS record{};
    record.guid = FORMAT_VideoInfo;
    record.VideoStandard = AnalogVideo_None;
    record.InputSize = {n.inputWidth, n.inputHeight};
    record.MinCroppingSize = {n.minCropWidth, n.minCropHeight};
    record.MaxCroppingSize = {n.maxCropWidth, n.maxCropHeight};
    record.CropGranularityX = n.cropGranularityX;
    record.CropGranularityY = n.cropGranularityY;
    record.MinOutputSize = {n.minOutputWidth, n.minOutputHeight};
    record.MaxOutputSize = {n.maxOutputWidth, n.maxOutputHeight};
    record.MinFrameInterval = n.minFrameInterval;
    record.MaxFrameInterval = n.maxFrameInterval;
    record.MinBitsPerSecond = n.minBitsPerSecond;
    record.MaxBitsPerSecond = n.maxBitsPerSecond;
    // caps must hold sizeof(VIDEO_STREAM_CONFIG_CAPS) bytes, the size GetNumberOfCapabilities
    // reports.
    std::memcpy(caps, &record, sizeof record);
    return S_OK;
}

// No property can be written; the pin category is read-only.
HRESULT STDMETHODCALLTYPE CVCamStream::Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) { return E_NOTIMPL; }

// Serves only the pin category. With data null it reports the size it needs, sizeof(GUID), and
// returns S_OK.
HRESULT STDMETHODCALLTYPE CVCamStream::Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD dataLength,
                                           DWORD* returned) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (!data && !returned) return E_POINTER;
    if (returned) *returned = sizeof(GUID);
    if (!data) return S_OK;
    // A buffer shorter than a GUID is refused, though *returned already holds the size it needs.
    if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CVCamStream::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
    if (set != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // Get only; a null support pointer still succeeds.
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
}
