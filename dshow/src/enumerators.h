// Enumerators over a snapshot taken when they are created: pins of a filter, media types of a
// pin. A snapshot never goes out of step with the object it came from. Any thread.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <new>
#include <vector>

#include "dshow/media_type.h"
#include "dshow/unknown.h"

namespace dshow {

// The copy constructor adds a reference to each pin and the destructor releases each one, so every
// enumerator holds its own references to its pins.
struct PinItems {
    using Interface = IEnumPins;
    using Out = IPin*;
    static const IID& Iid() { return IID_IEnumPins; }
    std::vector<IPin*> items;
    PinItems() = default;
    PinItems(const PinItems& o) : items(o.items) { for (IPin* p : items) p->AddRef(); }
    PinItems& operator=(const PinItems&) = delete;
    ~PinItems() { for (IPin* p : items) p->Release(); }
    // Gives the caller the pin with a reference of its own.
    HRESULT Hand(size_t i, IPin** out) const {
        *out = items[i];
        items[i]->AddRef();
        return S_OK;
    }
    size_t size() const { return items.size(); }
};

struct TypeItems {
    using Interface = IEnumMediaTypes;
    using Out = AM_MEDIA_TYPE*;
    static const IID& Iid() { return IID_IEnumMediaTypes; }
    std::vector<AM_MEDIA_TYPE> items;
    TypeItems() = default;
    // Each media type is deep-copied. An entry whose copy fails is left out of the copy.
    TypeItems(const TypeItems& o) {
        for (const auto& mt : o.items) {
            AM_MEDIA_TYPE copy{};
            if (SUCCEEDED(CopyMediaType(&copy, &mt))) items.push_back(copy);
        }
    }
    TypeItems& operator=(const TypeItems&) = delete;
    ~TypeItems() { for (auto& mt : items) FreeMediaType(mt); }
    HRESULT Hand(size_t i, AM_MEDIA_TYPE** out) const {
        *out = CreateMediaType(&items[i]);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    size_t size() const { return items.size(); }
};

template <class Items>
class SnapshotEnumerator final : public CUnknown, public Items::Interface {
public:
    using Out = typename Items::Out;
    SnapshotEnumerator() noexcept : CUnknown(nullptr) {}
    explicit SnapshotEnumerator(const Items& from) : CUnknown(nullptr), items(from) {}
    Items items;
    size_t position = 0;

    DSHOW_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == Items::Iid())
            return GetInterface(static_cast<typename Items::Interface*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    // Under COM rules, a request for more than one item needs a count pointer. For example, with 3
    // items and position 1, Next(5) hands out 2 items, sets fetched to 2 and returns S_FALSE. If
    // Hand fails partway, the loop stops, and position stays on the item that failed.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, Out* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (count > 1 && !fetched) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && position < items.size()) {
            HRESULT hr = items.Hand(position, &out[n]);
            if (FAILED(hr)) break;
            ++position;
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // position never exceeds size, so left cannot wrap. For example, with 3 items and position
        // 1, Skip(5) finds left = 2, moves position to 3 and returns S_FALSE.
        size_t left = items.size() - position;
        if (count > left) {
            position = items.size();
            return S_FALSE;
        }
        position += count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        position = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(typename Items::Interface** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        SnapshotEnumerator* copy = nullptr;
        try {
            // The clone gets its own copy of the snapshot through the Items copy constructor. A
            // throw from the allocation or the copy becomes E_OUTOFMEMORY.
            copy = new SnapshotEnumerator(items);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // The clone continues from the same place as the original.
        copy->position = position;
        return copy->NonDelegatingQueryInterface(Items::Iid(), reinterpret_cast<void**>(out));
    }
};

}  // namespace dshow
