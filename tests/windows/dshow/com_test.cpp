// The kit's COM layer: aggregation, the live-object count, the class factory rules, server
// registration keys and the media-type helpers.
#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include <wrl/client.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "dshow/class_factory.h"
#include "dshow/media_type.h"
#include "dshow/server_registration.h"

using Microsoft::WRL::ComPtr;

namespace {

// A kit object with one interface of its own (IPersist stands in for any).
class Thing final : public dshow::CUnknown, public IPersist {
public:
    // The outer unknown goes to the kit base; the aggregation test below expects this to send
    // AddRef, Release and IUnknown queries made through IPersist to the outer object.
    explicit Thing(IUnknown* outer) : CUnknown(outer) {}
    DSHOW_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        // Only IPersist is answered here; every other IID, IUnknown included, is left to the base
        // class's non-delegating query.
        if (riid == IID_IPersist) return dshow::GetInterface(static_cast<IPersist*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    // The tests never look at the class ID; IPersist just needs one callable method.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* c) override {
        *c = CLSID_NULL;
        return S_OK;
    }
};

// An outer object that aggregates a Thing and counts its own references.
class Outer final : public IUnknown {
public:
    // Starts at 1 for the stack object's own reference; Release only decrements and never deletes,
    // so the tests can read the count at any point.
    LONG refs = 1;
    IUnknown* inner = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        // Every IID but IUnknown goes to the inner object, so inner must be set before any such
        // query.
        return inner->QueryInterface(riid, ppv);  // the inner's non-delegating unknown
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
};

TEST(Unknown, AggregatedObjectDelegatesItsCountsAndIsCountedAlive) {
    // A baseline, not zero: the count also covers other live kit objects, such as factories.
    const LONG before = dshow::ActiveObjectCount();
    Outer outer;
    auto* thing = new Thing(&outer);
    EXPECT_EQ(dshow::ActiveObjectCount(), before + 1);
    outer.inner = thing->AsNonDelegatingUnknown();
    // The outer's single reference; its release further down must bring the live count back to the
    // baseline, which shows the Thing destroyed itself.
    outer.inner->AddRef();  // the outer's one reference on its inner object

    IPersist* persist = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    // 1 before the query, 2 after: the reference taken for IPersist landed on the outer object,
    // not on the Thing.
    EXPECT_EQ(outer.refs, 2);  // the interface's reference went to the outer object
    IUnknown* back = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
    EXPECT_EQ(back, &outer);  // identity is the outer object's
    back->Release();
    persist->Release();
    EXPECT_EQ(outer.refs, 1);

    outer.inner->Release();
    EXPECT_EQ(dshow::ActiveObjectCount(), before);
}

// ---- class factory ----

int g_created = 0;
// These globals steer CreateThing; SetUp resets all three before each test.
HRESULT g_resultToSet = S_OK;
bool g_returnNull = false;

// Counts each call, reports g_resultToSet through hr only when it is a failure, and returns null
// on request to stand for an object that could not be made.
dshow::CUnknown* CreateThing(IUnknown* outer, HRESULT* hr) {
    ++g_created;
    if (FAILED(g_resultToSet)) *hr = g_resultToSet;
    if (g_returnNull) return nullptr;
    return new (std::nothrow) Thing(outer);
}

// The registration test expects this CLSID's text form in uppercase hex.
constexpr CLSID kClsidThing = {0x5d1c4b1e, 0x8f0a, 0x4a3e, {0x9d, 0x77, 0x21, 0x6a, 0x3b, 0x11, 0x40, 0x02}};
// One entry mapping name and CLSID to CreateThing; the last field is left null.
const dshow::FactoryTemplate kTable[] = {{L"Thing", &kClsidThing, &CreateThing, nullptr}};

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_created = 0;
        g_resultToSet = S_OK;
        g_returnNull = false;
        // Each test gets a fresh factory; the ComPtr releases it when the fixture is destroyed.
        ASSERT_EQ(dshow::GetClassObject(kTable, kClsidThing, IID_IClassFactory,
                                        reinterpret_cast<void**>(factory.GetAddressOf())),
                  S_OK);
    }
    ComPtr<IClassFactory> factory;
};

TEST_F(FactoryTest, ClassObjectRules) {
    // Preset to non-null so the check below proves a failed call clears the out pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(dshow::GetClassObject(kTable, CLSID_NULL, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(1);
    // IPersist is not an interface of the factory, so the class is found but the interface is
    // refused.
    EXPECT_EQ(dshow::GetClassObject(kTable, kClsidThing, IID_IPersist, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(dshow::GetClassObject(kTable, kClsidThing, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(FactoryTest, CreateInstanceResultTable) {
    struct Case {
        const char* what;
        HRESULT set;
        bool null;
        HRESULT want;
    };
    // A failure reported together with an object must still destroy that object; null without a
    // failure becomes E_OUTOFMEMORY; null with a failure keeps that failure.
    const Case cases[] = {
        {"success", S_OK, false, S_OK},
        {"object with a failure is destroyed", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"no object, no failure", S_OK, true, E_OUTOFMEMORY},
        {"no object, a failure", E_ACCESSDENIED, true, E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_resultToSet = c.set;
        g_returnNull = c.null;
        const LONG before = dshow::ActiveObjectCount();
        ComPtr<IPersist> persist;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(persist.GetAddressOf())), c.want);
        EXPECT_EQ(persist != nullptr, c.want == S_OK);
        persist.Reset();
        // The count returning to its baseline shows no object outlives a failed or released
        // creation.
        EXPECT_EQ(dshow::ActiveObjectCount(), before);
    }
}

TEST_F(FactoryTest, AggregationAsksForIUnknownOnly) {
    Outer outer;
    void* p = nullptr;
    // Asking for anything but IUnknown while aggregating is refused before CreateThing is ever
    // called, so g_created stays 0.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IPersist, &p), E_NOINTERFACE);
    EXPECT_EQ(g_created, 0);
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    // Still 1: creating the inner object took no reference on the outer.
    EXPECT_EQ(outer.refs, 1);  // the inner unknown does not count on the outer object
    inner->Release();
}

TEST_F(FactoryTest, UnloadWaitsForObjectsAndLocks) {
    // The factory held since SetUp is itself a live object.
    EXPECT_EQ(dshow::CanUnloadNow(), S_FALSE);  // the factory itself is alive
    factory->LockServer(TRUE);
    // Dropping the factory leaves only the server lock, which alone keeps the answer S_FALSE.
    IClassFactory* raw = factory.Detach();
    raw->Release();
    EXPECT_EQ(dshow::CanUnloadNow(), S_FALSE);
    // A factory is needed again only to call LockServer(FALSE); once it is released too, no
    // objects and no locks remain, so S_OK.
    ASSERT_EQ(dshow::GetClassObject(kTable, kClsidThing, IID_IClassFactory, reinterpret_cast<void**>(&raw)), S_OK);
    raw->LockServer(FALSE);
    raw->Release();
    EXPECT_EQ(dshow::CanUnloadNow(), S_OK);
}

// ---- registration ----

TEST(ServerRegistration, WritesTheClassKeysAndRemovesATreeDepthFirst) {
    wchar_t name[64];
    dshow::ClassKeyName(kClsidThing, name);
    EXPECT_STREQ(name, L"CLSID\\{5D1C4B1E-8F0A-4A3E-9D77-216A3B114002}");
    ASSERT_EQ(dshow::RegisterServer(kClsidThing, L"Thing", L"C:\\x\\thing.dll", L"Both"), S_OK);
    wchar_t text[MAX_PATH];
    // Reset before each read because RegGetValueW overwrites it with the size actually read.
    DWORD bytes = sizeof text;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, name, nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"Thing");
    std::wstring server = std::wstring(name) + L"\\InprocServer32";
    bytes = sizeof text;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, server.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &bytes), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"C:\\x\\thing.dll");
    bytes = sizeof text;
    ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, server.c_str(), L"ThreadingModel", RRF_RT_REG_SZ, nullptr, text, &bytes), ERROR_SUCCESS);
    EXPECT_STREQ(text, L"Both");

    // Extra depth and breadth below the class key.
    for (const wchar_t* sub : {L"\\a\\b\\c", L"\\a\\d", L"\\e"}) {
        HKEY k;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (std::wstring(name) + sub).c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    EXPECT_EQ(dshow::UnregisterServer(kClsidThing), S_OK);
    HKEY gone;
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, name, 0, KEY_READ, &gone), ERROR_SUCCESS);
    // A class key that no longer exists counts as success.
    EXPECT_EQ(dshow::UnregisterServer(kClsidThing), S_OK);  // already gone: still S_OK
}

// ---- media types ----

TEST(MediaTypes, CopyCompareAndPartialMatch) {
    dshow::MediaType a;
    a->majortype = MEDIATYPE_Video;
    a->subtype = MEDIASUBTYPE_RGB24;
    a->formattype = FORMAT_VideoInfo;
    a->lSampleSize = 12;
    // An 8-byte format block is attached to a and filled, so the deep copy and the byte-wise
    // comparison have something to check.
    BYTE* block = dshow::AllocFormat(*a.get(), 8);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefgh", 8);

    AM_MEDIA_TYPE* b = dshow::CreateMediaType(a.get());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->pbFormat, a->pbFormat);  // a deep copy
    EXPECT_TRUE(dshow::MediaTypesEqual(*a, *b));
    b->lSampleSize = 99;
    b->bFixedSizeSamples = TRUE;
    // Sample size and fixed-size flag are left out of the equality check.
    EXPECT_TRUE(dshow::MediaTypesEqual(*a, *b));  // neither takes part
    b->pbFormat[7] = 'X';
    EXPECT_FALSE(dshow::MediaTypesEqual(*a, *b));
    b->pbFormat[7] = 'h';
    // The first 7 bytes still match, yet a different format length alone makes the types unequal.
    b->cbFormat = 7;
    EXPECT_FALSE(dshow::MediaTypesEqual(*a, *b));
    b->cbFormat = 8;
    b->subtype = MEDIASUBTYPE_RGB32;
    EXPECT_FALSE(dshow::MediaTypesEqual(*a, *b));
    dshow::DeleteMediaType(b);

    // Zero-initialised GUIDs are GUID_NULL, which a partial type treats as open; only the major
    // type is set here.
    AM_MEDIA_TYPE partial{};
    partial.majortype = MEDIATYPE_Video;
    EXPECT_TRUE(dshow::IsPartialType(partial));
    EXPECT_TRUE(dshow::MatchesPartialType(*a, partial));
    partial.subtype = MEDIASUBTYPE_RGB24;
    partial.formattype = FORMAT_VideoInfo;  // a format type without a block leaves the block open
    EXPECT_TRUE(dshow::MatchesPartialType(*a, partial));
    partial.subtype = MEDIASUBTYPE_YUY2;
    EXPECT_FALSE(dshow::MatchesPartialType(*a, partial));
    // A type with major type, subtype and format type all set is not partial.
    EXPECT_FALSE(dshow::IsPartialType(*a));
}

}  // namespace
