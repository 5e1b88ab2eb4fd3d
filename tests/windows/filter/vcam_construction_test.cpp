// Filter and pin construction: what the pin takes from the registry and the system directory,
// the failure table, and the release message to lnt.
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>

#include "vcam_fixture.h"

using Microsoft::WRL::ComPtr;

namespace lnt::test {
namespace {

struct ResCase {
    const char* res;  // nullptr: no value
    int width, height;
    uint8_t placeholderSeed;
};

class ResolutionTest : public VCamTest, public ::testing::WithParamInterface<ResCase> {};

TEST_P(ResolutionTest, ResChoosesPlaceholderAndFrameSize) {
    const ResCase& c = GetParam();
    if (c.res) env.res.SetText(c.res);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Create(filter), S_OK);
    EXPECT_EQ(g_FrameWidth, c.width);
    EXPECT_EQ(g_FrameHeight, c.height);

    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(filter.As(&config), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, c.width);
    EXPECT_EQ(vih->bmiHeader.biHeight, c.height);
    EXPECT_EQ(vih->bmiHeader.biSizeImage, lnt::filter::ImageSize(c.width, c.height));
    EXPECT_EQ(mt->lSampleSize, lnt::filter::ImageSize(c.width, c.height));
    dshow::DeleteMediaType(mt);

    // The picture the pin delivers before any frame file is that placeholder's.
    FakeSample sample(lnt::filter::ImageSize(c.width, c.height));
    ASSERT_EQ(StreamOf(filter.Get())->FillBuffer(&sample), S_OK);
    EXPECT_EQ(sample.buffer, PixelsOf(MakeBmp(c.width, c.height, c.placeholderSeed), c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Res, ResolutionTest,
                         ::testing::Values(ResCase{"640x480", 640, 480, FilterEnvironment::kMediumSeed},
                                           ResCase{"6", 640, 480, FilterEnvironment::kMediumSeed},
                                           ResCase{"320x240", 320, 240, FilterEnvironment::kSmallSeed},
                                           ResCase{"", 320, 240, FilterEnvironment::kSmallSeed},
                                           ResCase{nullptr, 320, 240, FilterEnvironment::kSmallSeed},
                                           ResCase{"x640", 320, 240, FilterEnvironment::kSmallSeed}));

TEST_F(VCamTest, ProgramPathIsPathValuePlusLntExe) {
    env.path.SetText("C:\\Program Files\\Lanternis");
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Create(filter), S_OK);
    EXPECT_STREQ(StreamOf(filter.Get())->AppPath(), "C:\\Program Files\\Lanternis\\lnt.exe");
}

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

TEST_F(VCamTest, FramePathIsInTheTempDirAndALeftoverFileIsDeleted) {
    WriteFileBytes(FramePath(), MakeBmp(320, 240, 9));
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Create(filter), S_OK);
    EXPECT_EQ(StreamOf(filter.Get())->FramePath(), FramePath());
    EXPECT_FALSE(FileExists(FramePath()));
}

TEST_F(VCamTest, MissingPlaceholderFailsWithTheOpenErrorOneBoxAndOneRelease) {
    FakeLntWindow lnt;
    DeleteFileA(env.small.path().c_str());
    ComPtr<IBaseFilter> filter;
    EXPECT_EQ(Create(filter), static_cast<HRESULT>(0x80070002));
    EXPECT_FALSE(filter);
    EXPECT_EQ(g_initFailures, 1);
    EXPECT_EQ(lnt.Releases(), 1);
}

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
    late[10] = 55;  // one byte too late for a whole picture
    auto headerOnly = MakeBmp(320, 240, 1);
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
    EXPECT_EQ(lnt.Releases(), 5);
}

TEST_F(VCamTest, ReleasingTheFilterPostsOneReleaseOnlyWhenLntRuns) {
    {
        ComPtr<IBaseFilter> filter;
        ASSERT_EQ(Create(filter), S_OK);
    }  // no TFormLNT window: nothing to post, nothing fails
    FakeLntWindow lnt;
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(Create(filter), S_OK);
    EXPECT_EQ(lnt.Releases(), 0);
    filter.Reset();
    EXPECT_EQ(lnt.Releases(), 1);
}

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
    info.pFilter->Release();
    CLSID clsid{};
    ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Lanternis);
}

TEST_F(VCamTest, AggregatedCreationAsksOnlyForIUnknown) {
    FakeLntWindow lnt;
    ComPtr<IBaseFilter> filter;
    // Any non-null outer object will do: nothing may be created.
    FakeAllocator outer;
    EXPECT_EQ(Create(filter, &outer, IID_IAMStreamConfig), E_NOINTERFACE);
    EXPECT_EQ(lnt.Releases(), 0);
}

TEST_F(VCamTest, LaterConstructionSetsTheProcessFrameSizeButEarlierPinKeepsItsType) {
    env.res.SetText("320x240");
    ComPtr<IBaseFilter> first;
    ASSERT_EQ(Create(first), S_OK);
    env.res.SetText("640x480");
    ComPtr<IBaseFilter> second;
    ASSERT_EQ(Create(second), S_OK);
    EXPECT_EQ(g_FrameWidth, 640);
    AM_MEDIA_TYPE* mt = nullptr;
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(first.As(&config), S_OK);
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biWidth, 320);
    dshow::DeleteMediaType(mt);
    FakeSample sample(lnt::filter::ImageSize(320, 240));
    ASSERT_EQ(StreamOf(first.Get())->FillBuffer(&sample), S_OK);
    EXPECT_EQ(sample.buffer, PixelsOf(MakeBmp(320, 240, FilterEnvironment::kSmallSeed), 320, 240));
}

}  // namespace
}  // namespace lnt::test
