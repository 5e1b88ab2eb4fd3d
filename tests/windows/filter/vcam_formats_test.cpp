// The pin's type list, type check, buffer sizing, IAMStreamConfig and IKsPropertySet.
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <ocidl.h>

#include <cstring>

#include "dshow/media_type.h"
#include "vcam_fixture.h"

using Microsoft::WRL::ComPtr;

namespace lnt::test {
namespace {

class FormatsTest : public VCamTest {
protected:
    void SetUp() override {
        VCamTest::SetUp();
        env.res.SetText("640x480");
        ASSERT_EQ(Create(filter), S_OK);
        stream = StreamOf(filter.Get());
    }
    ComPtr<IBaseFilter> filter;
    CVCamStream* stream = nullptr;
};

// Reads pbFormat as a VIDEOINFOHEADER, so it needs FORMAT_VideoInfo and at least 88 bytes of
// format block.
const VIDEOINFOHEADER& Vih(const AM_MEDIA_TYPE& mt) { return *reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat); }

// Index 0 is the pin's current type, and indexes 1 to 8 are the offered list; all nine must be
// equal here.
TEST_F(FormatsTest, TypeListHasNineEntriesOfOneRgb24Type) {
    AM_MEDIA_TYPE mt{};
    // A negative index is an error, while an index past the end is the normal end-of-list answer.
    EXPECT_EQ(stream->GetMediaType(-1, &mt), E_INVALIDARG);
    EXPECT_EQ(stream->GetMediaType(9, &mt), VFW_S_NO_MORE_ITEMS);

    dshow::MediaType first, eighth, current;
    ASSERT_EQ(stream->GetMediaType(0, current.get()), S_OK);
    ASSERT_EQ(stream->GetMediaType(1, first.get()), S_OK);
    ASSERT_EQ(stream->GetMediaType(8, eighth.get()), S_OK);
    EXPECT_TRUE(dshow::MediaTypesEqual(*first, *eighth));
    EXPECT_TRUE(dshow::MediaTypesEqual(*first, *current));

    const AM_MEDIA_TYPE& t = *first;
    EXPECT_EQ(t.majortype, MEDIATYPE_Video);
    EXPECT_EQ(t.subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(t.formattype, FORMAT_VideoInfo);
    EXPECT_TRUE(t.bFixedSizeSamples);
    EXPECT_FALSE(t.bTemporalCompression);
    // 640 * 480 * 3 bytes of RGB24 = 921600, the same value as biSizeImage below.
    EXPECT_EQ(t.lSampleSize, 921600u);
    // 88 is sizeof(VIDEOINFOHEADER): two RECTs (32), two DWORDs (8), one REFERENCE_TIME (8) and a
    // 40-byte BITMAPINFOHEADER.
    EXPECT_EQ(t.cbFormat, 88u);
    EXPECT_EQ(t.pUnk, nullptr);
    const auto& v = Vih(t);
    EXPECT_EQ(v.AvgTimePerFrame, 666666);  // the rate of the stamps
    EXPECT_EQ(v.bmiHeader.biSize, 40u);
    EXPECT_EQ(v.bmiHeader.biWidth, 640);
    EXPECT_EQ(v.bmiHeader.biHeight, 480);
    EXPECT_EQ(v.bmiHeader.biPlanes, 1);
    EXPECT_EQ(v.bmiHeader.biBitCount, 24);
    EXPECT_EQ(v.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(v.bmiHeader.biSizeImage, 921600u);
    // An all-zero source rectangle means the whole picture, so right must be 0 and not merely
    // equal to left.
    EXPECT_TRUE(IsRectEmpty(&v.rcSource) && v.rcSource.right == 0);
    EXPECT_EQ(v.dwBitRate, 0u);

    ComPtr<IPin> pin;
    ASSERT_EQ(filter->FindPin(L"Camera Out", &pin), S_OK);
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
    int count = 0;
    AM_MEDIA_TYPE* next = nullptr;
    // With a count of 1, a null pcFetched is allowed, and Next returns S_FALSE once the list is
    // used up, which ends the loop.
    while (types->Next(1, &next, nullptr) == S_OK) {
        ++count;
        dshow::DeleteMediaType(next);
    }
    // The enumerator must give the same nine entries as GetMediaType, current type included.
    EXPECT_EQ(count, 9);
}

TEST_F(FormatsTest, CheckMediaTypeAcceptsThePinsSizeAndSubtypeAtAnyOfferedRate) {
    dshow::MediaType mt;
    ASSERT_EQ(stream->GetMediaType(1, mt.get()), S_OK);
    EXPECT_EQ(stream->CheckMediaType(mt.get()), S_OK);
    // Changing these fields must not alter the answer, because CheckMediaType judges only the
    // type, the size and the rate.
    mt->bFixedSizeSamples = FALSE;  // flags and sample size do not take part
    mt->lSampleSize = 1;
    EXPECT_EQ(stream->CheckMediaType(mt.get()), S_OK);
    // Any rate inside the advertised range, or none.
    for (REFERENCE_TIME interval : {0LL, 200000LL, 333333LL, 1000000LL, 50000000LL}) {
        reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame = interval;
        EXPECT_EQ(stream->CheckMediaType(mt.get()), S_OK) << interval;
    }

    struct Case {
        const char* what;
        void (*change)(AM_MEDIA_TYPE&);
    };
    // Each case changes a single field of a valid type, so every E_INVALIDARG comes from that
    // field alone; the first two lie one unit outside the range.
    const Case cases[] = {
        {"AvgTimePerFrame 199999", [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->AvgTimePerFrame = 199999; }},
        {"AvgTimePerFrame 50000001", [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->AvgTimePerFrame = 50000001; }},
        {"AvgTimePerFrame -1", [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->AvgTimePerFrame = -1; }},
        {"32 bits per pixel", [](AM_MEDIA_TYPE& t) { reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat)->bmiHeader.biBitCount = 32; }},
        {"no format block", [](AM_MEDIA_TYPE& t) { t.formattype = FORMAT_None; }},
        {"320 x 240 on a 640 x 480 pin", [](AM_MEDIA_TYPE& t) {
             auto* v = reinterpret_cast<VIDEOINFOHEADER*>(t.pbFormat);
             v->bmiHeader.biWidth = 320, v->bmiHeader.biHeight = 240, v->bmiHeader.biSizeImage = 230400;
         }},
        {"RGB32 subtype", [](AM_MEDIA_TYPE& t) { t.subtype = MEDIASUBTYPE_RGB32; }},
        {"audio", [](AM_MEDIA_TYPE& t) { t.majortype = MEDIATYPE_Audio; }},
        {"shorter format block", [](AM_MEDIA_TYPE& t) { t.cbFormat = 80; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dshow::MediaType other;
        ASSERT_EQ(stream->GetMediaType(1, other.get()), S_OK);
        c.change(*other.get());
        EXPECT_EQ(stream->CheckMediaType(other.get()), E_INVALIDARG);
        // cbFormat 80 is shorter than a VIDEOINFOHEADER and is rejected, and it is put back before
        // MediaType frees the block.
        if (other->cbFormat == 80) other->cbFormat = 88;  // give back what was allocated
    }
}

// The stream works out the buffer count and size itself and passes only alignment and prefix
// through from the proposal.
TEST_F(FormatsTest, DecideBufferSizeAsksForTwoBuffersOrTheProposedCountOfOnePicture) {
    struct Case {
        long proposed, asked;
    };
    // A proposed count of 0 becomes 2, and any other count is kept, for example 5 asks for 5.
    for (const Case c : {Case{0, 2}, Case{1, 1}, Case{5, 5}}) {
        FakeAllocator allocator;
        // cbBuffer 12345 is ignored: the request is always one 640 x 480 picture, 921600 bytes.
        ALLOCATOR_PROPERTIES props{c.proposed, 12345, 16, 8};
        EXPECT_EQ(stream->DecideBufferSize(&allocator, &props), S_OK);
        EXPECT_EQ(allocator.requested.cBuffers, c.asked);
        EXPECT_EQ(allocator.requested.cbBuffer, 921600);
        EXPECT_EQ(allocator.requested.cbAlign, 16);
        EXPECT_EQ(allocator.requested.cbPrefix, 8);
    }
    FakeAllocator stingy;
    // An allocator that grants at most 921599 bytes, one short of a picture, must make
    // DecideBufferSize fail.
    stingy.maxBuffer = 921599;
    ALLOCATOR_PROPERTIES props{};
    EXPECT_EQ(stream->DecideBufferSize(&stingy, &props), E_FAIL);
    // Either null argument is answered with E_POINTER before any allocator call.
    EXPECT_EQ(stream->DecideBufferSize(nullptr, &props), E_POINTER);
    EXPECT_EQ(stream->DecideBufferSize(&stingy, nullptr), E_POINTER);
}

// One long-lived pin, as an application keeps it: refused requests change nothing, an accepted
// frame rate shows in every type the pin hands out, and only a stopped filter takes one.
TEST_F(FormatsTest, SetFormatTakesOnlyAFrameRateOfThePinsOwnType) {
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(filter.As(&config), S_OK);
    EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
    struct Case {
        const char* what;
        LONG width;
        GUID subtype;
        REFERENCE_TIME interval;
        HRESULT hr;
        REFERENCE_TIME after;  // the pin's interval afterwards
    };
    // The cases share one pin and run in order: after a refusal the interval stays at the previous
    // accepted value, for example 333333 after the rejected 100000.
    const Case cases[] = {
        {"another size", 160, MEDIASUBTYPE_RGB24, 666666, VFW_E_INVALIDMEDIATYPE, 666666},
        {"another subtype", 640, MEDIASUBTYPE_YUY2, 666666, VFW_E_INVALIDMEDIATYPE, 666666},
        {"30 per second", 640, MEDIASUBTYPE_RGB24, 333333, S_OK, 333333},
        {"a rate past the range", 640, MEDIASUBTYPE_RGB24, 100000, VFW_E_INVALIDMEDIATYPE, 333333},
        {"10 per second", 640, MEDIASUBTYPE_RGB24, 1000000, S_OK, 1000000},
        {"any rate: keeps the current", 640, MEDIASUBTYPE_RGB24, 0, S_OK, 1000000},
        {"15 per second", 640, MEDIASUBTYPE_RGB24, 666666, S_OK, 666666},
    };
    // Each request starts from the offered type at index 1 and changes only width, rate and
    // subtype, so a refusal is caused by that change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dshow::MediaType asked;
        ASSERT_EQ(stream->GetMediaType(1, asked.get()), S_OK);
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(asked->pbFormat);
        v->bmiHeader.biWidth = c.width;
        v->AvgTimePerFrame = c.interval;
        asked->subtype = c.subtype;
        // A width of 160 and the YUY2 subtype are refused, and so is 100000, which is below the
        // 200000 minimum.
        EXPECT_EQ(config->SetFormat(asked.get()), c.hr);

        AM_MEDIA_TYPE* now = nullptr;
        ASSERT_EQ(config->GetFormat(&now), S_OK);
        EXPECT_EQ(Vih(*now).bmiHeader.biWidth, 640);
        EXPECT_EQ(now->subtype, MEDIASUBTYPE_RGB24);
        // GetFormat, the offered list and GetStreamCaps must all show the interval afterwards, so
        // an accepted rate reaches every type the pin gives out.
        EXPECT_EQ(Vih(*now).AvgTimePerFrame, c.after);
        dshow::DeleteMediaType(now);
        dshow::MediaType listed;
        // Index 5 is any entry of the offered list; all eight carry the current rate.
        ASSERT_EQ(stream->GetMediaType(5, listed.get()), S_OK);
        EXPECT_EQ(Vih(*listed).AvgTimePerFrame, c.after);
        BYTE caps[128];
        ASSERT_EQ(config->GetStreamCaps(0, &now, caps), S_OK);
        EXPECT_EQ(Vih(*now).AvgTimePerFrame, c.after);
        dshow::DeleteMediaType(now);
    }

    // Not while the filter is paused or running.
    dshow::MediaType asked;
    ASSERT_EQ(stream->GetMediaType(1, asked.get()), S_OK);
    // The last case left the rate at 666666, so asked is a valid type and only the filter state
    // can refuse it.
    ASSERT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(config->SetFormat(asked.get()), VFW_E_NOT_STOPPED);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(config->SetFormat(asked.get()), VFW_E_NOT_STOPPED);
    ASSERT_EQ(filter->Stop(), S_OK);
    // After Stop, the same request is accepted again.
    EXPECT_EQ(config->SetFormat(asked.get()), S_OK);
}

// Indexes 0 and 7 are the ends of the eight records; the loop over i = 1 compares the last one
// with the first.
TEST_F(FormatsTest, CapabilitiesAreEightFixedRecordsAndNoneOutsideThem) {
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(filter.As(&config), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_EQ(count, 8);
    // 128 is sizeof(VIDEO_STREAM_CONFIG_CAPS), the size callers must pass as the caps buffer.
    EXPECT_EQ(size, 128);
    EXPECT_EQ(config->GetNumberOfCapabilities(nullptr, &size), E_POINTER);

    AM_MEDIA_TYPE* types[2] = {};
    BYTE caps[2][128] = {};
    const int indexes[2] = {0, 7};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(config->GetStreamCaps(indexes[i], &types[i], caps[i]), S_OK);
    for (int i = 1; i < 2; ++i) {
        EXPECT_EQ(std::memcmp(caps[0], caps[i], 128), 0);
        EXPECT_TRUE(dshow::MediaTypesEqual(*types[0], *types[i]));
        // Types from GetStreamCaps report bFixedSizeSamples FALSE, unlike GetMediaType, but still
        // carry lSampleSize 921600.
        EXPECT_EQ(types[i]->bFixedSizeSamples, FALSE);
    }
    EXPECT_EQ(types[0]->lSampleSize, 921600u);
    EXPECT_EQ(Vih(*types[0]).bmiHeader.biWidth, 640);
    const auto& r = *reinterpret_cast<const VIDEO_STREAM_CONFIG_CAPS*>(caps[0]);
    EXPECT_EQ(r.guid, FORMAT_VideoInfo);
    EXPECT_EQ(r.VideoStandard, 0u);
    EXPECT_EQ(r.InputSize.cx, 640);
    EXPECT_EQ(r.InputSize.cy, 480);
    // The sizes step from 80 x 60 up to 640 x 480 in steps of 80 x 60.
    EXPECT_EQ(r.MinCroppingSize.cx, 80);
    EXPECT_EQ(r.MinCroppingSize.cy, 60);
    EXPECT_EQ(r.MaxCroppingSize.cx, 640);
    EXPECT_EQ(r.CropGranularityX, 80);
    EXPECT_EQ(r.CropGranularityY, 60);
    EXPECT_EQ(r.CropAlignX, 0);
    EXPECT_EQ(r.MinOutputSize.cx, 80);
    EXPECT_EQ(r.MaxOutputSize.cy, 480);
    EXPECT_EQ(r.OutputGranularityX, 0);
    EXPECT_EQ(r.MinFrameInterval, 200000);
    EXPECT_EQ(r.MaxFrameInterval, 50000000);
    // 80 * 60 * 24 bits = 115200 bits per picture at the longest interval of 5 s per frame gives
    // 23040 bits per second.
    EXPECT_EQ(r.MinBitsPerSecond, 23040);
    // 640 * 480 * 24 bits = 7372800 bits per picture at 50 pictures per second (interval 200000)
    // gives 368640000.
    EXPECT_EQ(r.MaxBitsPerSecond, 368640000);
    for (auto* t : types) dshow::DeleteMediaType(t);
    AM_MEDIA_TYPE* t = nullptr;
    EXPECT_EQ(config->GetStreamCaps(0, &t, nullptr), E_POINTER);
    EXPECT_EQ(config->GetStreamCaps(0, nullptr, caps[0]), E_POINTER);
    // Past the count: nothing more (applications walk until S_FALSE); below it: an error.
    for (int index : {8, 100}) {
        // Past the last record, the answer is S_FALSE and the type pointer is set to null, so
        // callers that loop until S_FALSE need not free anything.
        EXPECT_EQ(config->GetStreamCaps(index, &t, caps[0]), S_FALSE) << index;
        EXPECT_EQ(t, nullptr);
    }
    // A negative index is an error and also leaves the type pointer null.
    EXPECT_EQ(config->GetStreamCaps(-1, &t, caps[0]), E_INVALIDARG);
    EXPECT_EQ(t, nullptr);
}

// The record gives the full range of sizes, so it does not depend on the frame size the filter was
// created with.
TEST_F(FormatsTest, CapabilityRecordIsTheSameAtEitherFrameSize) {
    ComPtr<IAMStreamConfig> large;
    ASSERT_EQ(filter.As(&large), S_OK);
    BYTE capsLarge[128], capsSmall[128];
    AM_MEDIA_TYPE* t = nullptr;
    ASSERT_EQ(large->GetStreamCaps(0, &t, capsLarge), S_OK);
    dshow::DeleteMediaType(t);
    // This only affects filters created after it, so the first filter keeps 640 x 480.
    env.res.SetText("320x240");
    ComPtr<IBaseFilter> other;
    ASSERT_EQ(Create(other), S_OK);
    ComPtr<IAMStreamConfig> small;
    ASSERT_EQ(other.As(&small), S_OK);
    ASSERT_EQ(small->GetStreamCaps(0, &t, capsSmall), S_OK);
    // 320 * 240 * 3 = 230400, so the sample size follows the new filter's frame size even though
    // the record stays the same.
    EXPECT_EQ(t->lSampleSize, 230400u);
    dshow::DeleteMediaType(t);
    EXPECT_EQ(std::memcmp(capsLarge, capsSmall, 128), 0);
}

// Only the pin-category property of the AMPROPSETID_Pin set is answered, and it is read-only.
TEST_F(FormatsTest, PropertySetAnswersOnlyThePinCategory) {
    ComPtr<IKsPropertySet> ks;
    ASSERT_EQ(filter.As(&ks), S_OK);
    GUID category{};
    DWORD returned = 0;
    struct Case {
        const char* what;
        const GUID* set;
        DWORD id;
        void* data;
        DWORD length;
        DWORD* returned;
        HRESULT hr;
        DWORD wantReturned;  // 0: not set
    };
    // 16 is sizeof(GUID); a shorter buffer fails but still reports 16 bytes needed, and a null
    // buffer with a length of 0 asks for the size only.
    const Case cases[] = {
        {"16-byte buffer", &AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &category, 16, &returned, S_OK, 16},
        {"15-byte buffer", &AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &category, 15, &returned, E_UNEXPECTED, 16},
        {"size only", &AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &returned, S_OK, 16},
        {"nowhere to answer", &AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, E_POINTER, 0},
        {"other set", &PIN_CATEGORY_CAPTURE, AMPROPERTY_PIN_CATEGORY, &category, 16, &returned, static_cast<HRESULT>(0x80070492), 0},
        {"property id 1", &AMPROPSETID_Pin, 1, &category, 16, &returned, static_cast<HRESULT>(0x80070490), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both outputs are reset before each case so that a value left by the previous case cannot
        // pass the checks.
        category = GUID_NULL;
        returned = 0;
        EXPECT_EQ(ks->Get(*c.set, c.id, nullptr, 0, c.data, c.length, c.returned), c.hr);
        EXPECT_EQ(returned, c.wantReturned);
        // The category is written only when the call succeeds and a buffer was given, and it is
        // always PIN_CATEGORY_CAPTURE.
        EXPECT_EQ(category, c.hr == S_OK && c.data ? PIN_CATEGORY_CAPTURE : GUID_NULL);
    }
    DWORD support = 0;
    EXPECT_EQ(ks->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
    // Get is the only support reported; Set is refused below.
    EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
    // A null support pointer is accepted and the call still succeeds.
    EXPECT_EQ(ks->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr), S_OK);
    EXPECT_EQ(ks->QuerySupported(PIN_CATEGORY_CAPTURE, 0, &support), static_cast<HRESULT>(0x80070492));
    EXPECT_EQ(ks->QuerySupported(AMPROPSETID_Pin, 1, &support), static_cast<HRESULT>(0x80070490));
    EXPECT_EQ(ks->Set(AMPROPSETID_Pin, 0, nullptr, 0, &category, 16), E_NOTIMPL);
}

// The pin exposes the property set, the stream configuration and quality control itself, and gives
// E_NOINTERFACE for interfaces it does not implement.
TEST_F(FormatsTest, PinAnswersItsInterfacesAndNoPropertyPageSite) {
    ComPtr<IPin> pin;
    ASSERT_EQ(filter->FindPin(L"Camera Out", &pin), S_OK);
    ComPtr<IUnknown> unknown;
    for (const IID* iid : {&IID_IKsPropertySet, &IID_IAMStreamConfig, &IID_IQualityControl, &IID_IPin, &IID_IUnknown})
        EXPECT_EQ(pin->QueryInterface(*iid, reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf())), S_OK);
    EXPECT_EQ(pin->QueryInterface(IID_IPropertyPageSite, reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf())), E_NOINTERFACE);
    ComPtr<IQualityControl> quality;
    ASSERT_EQ(pin.As(&quality), S_OK);
    // The pin accepts IQualityControl but does not act on quality messages.
    EXPECT_EQ(quality->Notify(filter.Get(), Quality{}), E_NOTIMPL);
}

}  // namespace
}  // namespace lnt::test
