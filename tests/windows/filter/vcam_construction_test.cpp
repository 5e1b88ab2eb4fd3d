// Filter and pin construction: what the pin takes from the registry and the system directory,
// the failure table, and the release message to lnt.
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>

#include "common/stream_token.h"
#include "vcam_fixture.h"

using Microsoft::WRL::ComPtr;

namespace lnt::test {
namespace {

// One row per "Res" value. It holds the text written, the frame size the pin must report and the
// seed of the placeholder picture it must serve.
struct ResCase {
    const char* res;  // nullptr: no value
    int width, height;
    uint8_t placeholderSeed;
};

class ResolutionTest : public VCamTest, public ::testing::WithParamInterface<ResCase> {};

// The size is checked three ways: the stream's Width and Height, the VIDEOINFOHEADER from
// GetFormat, and the picture FillBuffer delivers.
TEST_P(ResolutionTest, ResChoosesPlaceholderAndFrameSize) {
    const ResCase& c = GetParam();
    if (c.res) env.res.SetText(c.res);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Create(filter), S_OK);
    EXPECT_EQ(StreamOf(filter.Get())->Width(), c.width);
    EXPECT_EQ(StreamOf(filter.Get())->Height(), c.height);

    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(filter.As(&config), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, c.width);
    EXPECT_EQ(vih->bmiHeader.biHeight, c.height);
    // biSizeImage and lSampleSize must both equal ImageSize, so a buffer sized from either holds
    // one whole picture.
    EXPECT_EQ(vih->bmiHeader.biSizeImage, lnt::filter::ImageSize(c.width, c.height));
    EXPECT_EQ(mt->lSampleSize, lnt::filter::ImageSize(c.width, c.height));
    // The caller owns the type from GetFormat and frees it with DeleteMediaType.
    dshow::DeleteMediaType(mt);

    // The picture the pin delivers before any frame file is that placeholder's.
    FakeSample sample(lnt::filter::ImageSize(c.width, c.height));
    ASSERT_EQ(StreamOf(filter.Get())->FillBuffer(&sample), S_OK);
    EXPECT_EQ(sample.buffer, PixelsOf(MakeBmp(c.width, c.height, c.placeholderSeed), c.width, c.height));
}

// Only "640x480" and "6" select the medium size. The other rows — "320x240", an empty text, a
// missing value and "x640" — all expect 320x240 with the small placeholder.
INSTANTIATE_TEST_SUITE_P(Res, ResolutionTest,
                         ::testing::Values(ResCase{"640x480", 640, 480, FilterEnvironment::kMediumSeed},
                                           ResCase{"6", 640, 480, FilterEnvironment::kMediumSeed},
                                           ResCase{"320x240", 320, 240, FilterEnvironment::kSmallSeed},
                                           ResCase{"", 320, 240, FilterEnvironment::kSmallSeed},
                                           ResCase{nullptr, 320, 240, FilterEnvironment::kSmallSeed},
                                           ResCase{"x640", 320, 240, FilterEnvironment::kSmallSeed}));

// The path value must be joined to lnt.exe with one backslash.
TEST_F(VCamTest, ProgramPathIsPathValuePlusLntExe) {
    env.path.SetText("C:\\Program Files\\Lanternis");
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Create(filter), S_OK);
    EXPECT_STREQ(StreamOf(filter.Get())->AppPath(), "C:\\Program Files\\Lanternis\\lnt.exe");
}

// The loop tries an unset "Path" first, then an empty one, each on a fresh filter. Both must give
// lnt.exe in the folder of the test executable.
TEST_F(VCamTest, NoOrEmptyPathNeverPointsAtTheDriveRoot) {
    // Without "Path" lnt.exe is looked for beside the module holding the filter (here: the test).
    const std::string beside = ExeFolder() + "\\lnt.exe";
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value) env.path.SetText(value);
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(Create(filter), S_OK);
        EXPECT_STREQ(StreamOf(filter.Get())->AppPath(), beside.c_str());
    }
}

// A frame file left from before creation must be gone once the filter exists.
TEST_F(VCamTest, FramePathIsInTheTempDirAndALeftoverFileIsDeleted) {
    WriteFileBytes(FramePath(), MakeBmp(320, 240, 9));
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Create(filter), S_OK);
    EXPECT_EQ(StreamOf(filter.Get())->FramePath(), FramePath());
    EXPECT_FALSE(FileExists(FramePath()));
}

// With the small placeholder deleted, creation must fail with that HRESULT, hand back no filter
// and count exactly one init failure. lnt must get no release.
TEST_F(VCamTest, MissingPlaceholderFailsWithTheOpenErrorOneBoxAndNoRelease) {
    FakeLntWindow lnt;
    DeleteFileA(env.small.path().c_str());
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(Create(filter), static_cast<HRESULT>(0x80070002));
    EXPECT_FALSE(filter);
    EXPECT_EQ(g_initFailures, 1);
    EXPECT_EQ(lnt.Releases(), 0);  // it never streamed
}

// Each of five malformed placeholders must fail creation with ERROR_BAD_FORMAT, count no init
// failure and post no release.
TEST_F(VCamTest, PlaceholderTooShortForThePictureFailsWithoutABox) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    auto cut = MakeBmp(320, 240, 1);
    cut.resize(cut.size() - 1);
    auto wild = MakeBmp(320, 240, 1);
    wild[10] = 0xFF, wild[11] = 0xFF, wild[12] = 0xFF, wild[13] = 0xFF;  // bfOffBits far outside
    auto late = MakeBmp(320, 240, 1);
    // The headers of a BMP file take 54 bytes. Placing the pixels at 55 leaves one byte fewer than
    // a 320x240 picture needs, like the cut case.
    late[10] = 55;  // one byte too late for a whole picture
    auto headerOnly = MakeBmp(320, 240, 1);
    // Only the 54 header bytes remain, so there are no pixels at all.
    headerOnly.resize(54);
    const Case cases[] = {{"one byte short", cut}, {"offset past the end", wild}, {"offset too late", late},
                          {"header only", headerOnly}, {"empty", {}}};
    FakeLntWindow lnt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(env.small.path(), c.bytes);
        ComPtr<IBaseFilter> filter;
        EXPECT_EQ(Create(filter), HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
    }
    EXPECT_EQ(g_initFailures, 0);
    EXPECT_EQ(lnt.Releases(), 0);
}

// Applications create filters just to list their formats; only a pin that streamed has used lnt,
// and only its release may end it.
TEST_F(VCamTest, OnlyAPinThatStreamedHoldsAStreamTokenAndPostsOneRelease) {
    // No token may be held when the test starts, since the counts below are absolute.
    ASSERT_EQ(CountHeldStreamTokens(), 0);
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(Create(filter), S_OK);
        // A pin that streamed with no lnt window must still leave no token held after the filter
        // is released.
        StreamOf(filter.Get())->OnThreadCreate();
    }  // no TFormLNT window: nothing to post, nothing fails
    EXPECT_EQ(CountHeldStreamTokens(), 0);

    FakeLntWindow lnt;
    {
        ComPtr<IBaseFilter> lister;
        ASSERT_EQ(Create(lister), S_OK);
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(lister.As(&config), S_OK);
        AM_MEDIA_TYPE* mt = nullptr;
        VIDEO_STREAM_CONFIG_CAPS caps{};
        // Listing a capability is what format-enumerating applications do; this filter never
        // streams.
        ASSERT_EQ(config->GetStreamCaps(0, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
        dshow::DeleteMediaType(mt);
    }
    EXPECT_EQ(lnt.Releases(), 0) << "a filter that only listed its formats";

    // Two streaming filters hold one token each even though the first pin starts twice. Each
    // release posts exactly one message and frees its token.
    ComPtr<IBaseFilter> first, second;
    ASSERT_EQ(Create(first), S_OK);
    ASSERT_EQ(Create(second), S_OK);
    StreamOf(first.Get())->OnThreadCreate();
    StreamOf(first.Get())->OnThreadCreate();  // a second run of the same pin: still one token
    StreamOf(second.Get())->OnThreadCreate();
    EXPECT_EQ(CountHeldStreamTokens(), 2);
    EXPECT_EQ(lnt.Releases(), 0);
    second.Reset();
    EXPECT_EQ(lnt.Releases(), 1);
    EXPECT_EQ(CountHeldStreamTokens(), 1);
    first.Reset();
    EXPECT_EQ(lnt.Releases(), 2);
    EXPECT_EQ(CountHeldStreamTokens(), 0);
}

// The filter must hand out the very same IAMStreamConfig and IKsPropertySet pointers as its
// "Camera Out" pin, so a setting made through either reaches one object.
TEST_F(VCamTest, StreamConfigAndPropertySetOnFilterAreThePins) {
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Create(filter), S_OK);
    ComPtr<IPin> pin;
    ASSERT_EQ(filter->FindPin(L"Camera Out", &pin), S_OK);
    ComPtr<IAMStreamConfig> onFilter, onPin;
    ASSERT_EQ(filter.As(&onFilter), S_OK);
    ASSERT_EQ(pin.As(&onPin), S_OK);
    EXPECT_EQ(onFilter.Get(), onPin.Get());
    ComPtr<IKsPropertySet> ksFilter, ksPin;
    ASSERT_EQ(filter.As(&ksFilter), S_OK);
    ASSERT_EQ(pin.As(&ksPin), S_OK);
    EXPECT_EQ(ksFilter.Get(), ksPin.Get());

    PIN_INFO info{};
    ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Camera Out");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(info.pFilter, filter.Get());
    // QueryPinInfo added a filter reference, which is released here.
    info.pFilter->Release();
    CLSID clsid{};
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Lanternis);
}

// Creating with an outer object while asking for anything but IUnknown must fail with
// E_NOINTERFACE, produce no filter and post no release.
TEST_F(VCamTest, AggregatedCreationAsksOnlyForIUnknown) {
    FakeLntWindow lnt;
    ComPtr<IBaseFilter> filter;
    // Any non-null outer object will do: nothing may be created.
    FakeAllocator outer;
    EXPECT_EQ(Create(filter, &outer, IID_IAMStreamConfig), E_NOINTERFACE);
    EXPECT_EQ(lnt.Releases(), 0);
}

// Res changes between the two creations, and each filter must keep the size that held when it was
// created.
TEST_F(VCamTest, TwoInstancesWithDifferentResKeepTheirOwnSizes) {
    env.res.SetText("320x240");
    ComPtr<IBaseFilter> first;
    ASSERT_EQ(Create(first), S_OK);
    env.res.SetText("640x480");
    ComPtr<IBaseFilter> second;
    ASSERT_EQ(Create(second), S_OK);
    struct {
        IBaseFilter* filter;
        int width, height;
        uint8_t seed;
    } pins[] = {{first.Get(), 320, 240, FilterEnvironment::kSmallSeed},
                {second.Get(), 640, 480, FilterEnvironment::kMediumSeed}};
    for (const auto& p : pins) {
        SCOPED_TRACE(p.width);
        CVCamStream* stream = StreamOf(p.filter);
        EXPECT_EQ(stream->Width(), p.width);
        ComPtr<IAMStreamConfig> config;
        ASSERT_EQ(p.filter->QueryInterface(IID_PPV_ARGS(&config)), S_OK);
        // The current type, the type list and the capabilities all keep the pin's own size.
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(config->GetFormat(&mt), S_OK);
        EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biWidth, p.width);
        dshow::DeleteMediaType(mt);
        dshow::MediaType listed;
        ASSERT_EQ(stream->GetMediaType(3, listed.get()), S_OK);
        EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(listed->pbFormat)->bmiHeader.biHeight, p.height);
        VIDEO_STREAM_CONFIG_CAPS caps{};
        ASSERT_EQ(config->GetStreamCaps(7, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
        EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biWidth, p.width);
        dshow::DeleteMediaType(mt);
        // FillBuffer must deliver each filter's own placeholder: the small seed at 320x240 and the
        // medium seed at 640x480.
        FakeSample sample(lnt::filter::ImageSize(p.width, p.height));
        ASSERT_EQ(stream->FillBuffer(&sample), S_OK);
        EXPECT_EQ(sample.buffer, PixelsOf(MakeBmp(p.width, p.height, p.seed), p.width, p.height));
    }
}

}  // namespace
}  // namespace lnt::test
