// AM_MEDIA_TYPE helpers. Format blocks and the structures handed across COM are allocated with
// the COM task allocator, as the DirectShow contracts require. Any thread.
#pragma once

#include <windows.h>
#include <strmif.h>

namespace dshow {

// Deep copy (format block copied, pUnk referenced). *dst must hold nothing; on failure it stays
// empty and E_OUTOFMEMORY is returned.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) noexcept;
// Frees what the structure owns and leaves it empty.
void FreeMediaType(AM_MEDIA_TYPE& mt) noexcept;
// A task-allocated copy (GetFormat, enumerators); null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) noexcept;
// Frees a structure from CreateMediaType (or from another filter) together with its contents.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) noexcept;
// Allocates a zeroed format block of `size` bytes in place of the current one.
BYTE* AllocFormat(AM_MEDIA_TYPE& mt, ULONG size) noexcept;

// Same major type, subtype and format type, and byte for byte the same format block. Sample size
// and the two flags do not take part.
bool MediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) noexcept;
// Whether `mt` fits a partly specified type: GUID_NULL in `partial` matches anything.
bool MatchesPartialType(const AM_MEDIA_TYPE& mt, const AM_MEDIA_TYPE& partial) noexcept;
bool IsPartialType(const AM_MEDIA_TYPE& mt) noexcept;

// Owner of one AM_MEDIA_TYPE's contents.
class MediaType {
public:
    MediaType() noexcept;
    ~MediaType() { FreeMediaType(mt_); }
    MediaType(const MediaType&) = delete;
    MediaType& operator=(const MediaType&) = delete;

    HRESULT Set(const AM_MEDIA_TYPE& src) noexcept;
    void Clear() noexcept { FreeMediaType(mt_); }
    AM_MEDIA_TYPE* get() noexcept { return &mt_; }
    const AM_MEDIA_TYPE* get() const noexcept { return &mt_; }
    const AM_MEDIA_TYPE& operator*() const noexcept { return mt_; }
    const AM_MEDIA_TYPE* operator->() const noexcept { return &mt_; }
    AM_MEDIA_TYPE* operator->() noexcept { return &mt_; }

private:
    AM_MEDIA_TYPE mt_;
};

}  // namespace dshow
