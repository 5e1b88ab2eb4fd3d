/*
 * Helpers for AM_MEDIA_TYPE ownership and comparison. A type owns its format block (CoTaskMem) and
 * one reference on pUnk. CopyMediaType and FreeMediaType make and release that ownership.
 * CreateMediaType and DeleteMediaType do the same for heap-allocated types. The matching helpers
 * treat GUID_NULL as a wildcard, and MediaType wraps one owned type whose Set replaces it without
 * losing the old value on failure.
 */
#include "dshow/media_type.h"

#include <cstring>

namespace dshow {

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) noexcept {
    if (!dst || !src) return E_POINTER;
    *dst = *src;
    if (src->cbFormat && src->pbFormat) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            // On failure, dst ends up with no block and no pUnk, so it owns nothing and is safe to
            // free.
            dst->cbFormat = 0;
            dst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    } else {
        // A size without a block, or a block with size 0, is copied as no block at all.
        dst->pbFormat = nullptr;
        dst->cbFormat = 0;
    }
    if (dst->pUnk) dst->pUnk->AddRef();
    return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& mt) noexcept {
    if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    // Fields are reset after freeing, so freeing the same type a second time does nothing.
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk) mt.pUnk->Release();
    mt.pUnk = nullptr;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) noexcept {
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt) return nullptr;
    if (FAILED(CopyMediaType(pmt, src))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt) noexcept {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

BYTE* AllocFormat(AM_MEDIA_TYPE& mt, ULONG size) noexcept {
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block) return nullptr;
    // The new block is zero-filled. The old block is freed only once the new one exists, so a
    // failed allocation leaves mt unchanged.
    std::memset(block, 0, size);
    if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = block;
    mt.cbFormat = size;
    return block;
}

bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) noexcept {
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype)
        return false;
    if (a.cbFormat != b.cbFormat) return false;
    // Two types with zero-length formats are equal whatever their format pointers are.
    if (a.cbFormat == 0) return true;
    if (!a.pbFormat || !b.pbFormat) return a.pbFormat == b.pbFormat;
    return std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

bool IsPartialType(const AM_MEDIA_TYPE& mt) noexcept {
    return mt.majortype == GUID_NULL || mt.subtype == GUID_NULL || mt.formattype == GUID_NULL;
}

// Each GUID_NULL field in partial matches anything. For example, a partial type with only
// majortype set matches every subtype and format of that major type.
bool MatchesPartialType(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& partial) noexcept {
    if (partial.majortype != GUID_NULL && partial.majortype != mt.majortype) return false;
    if (partial.subtype != GUID_NULL && partial.subtype != mt.subtype) return false;
    if (partial.formattype != GUID_NULL) {
        if (partial.formattype != mt.formattype) return false;
        // A format type without a block leaves the block open.
        if (partial.cbFormat &&
            (partial.cbFormat != mt.cbFormat || !partial.pbFormat || !mt.pbFormat ||
             std::memcmp(partial.pbFormat, mt.pbFormat, mt.cbFormat) != 0))
            return false;
    }
    return true;
}

MediaType::MediaType() noexcept : mt_{} {}

HRESULT MediaType::Set(const AM_MEDIA_TYPE& src) noexcept {
    if (&src == &mt_) return S_OK;
    // Copying into a temporary first means a failed copy leaves mt_ unchanged. The self-check
    // keeps the source from being freed before it is read.
    AM_MEDIA_TYPE copy{};
    HRESULT hr = CopyMediaType(&copy, &src);
    if (FAILED(hr)) return hr;
    FreeMediaType(mt_);
    mt_ = copy;
    return S_OK;
}

}  // namespace dshow
