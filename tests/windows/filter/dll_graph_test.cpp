// LNTdx.dll as applications meet it: its exports, its registration among the video input
// devices, and a real capture graph of wine's DirectShow runtime streaming from it.
#include <windows.h>
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <oaidl.h>
#include <uuids.h>

#include <wrl/client.h>

#include <gtest/gtest.h>

#include <string>

#include "filter/frame_format.h"
#include "filter_test_support.h"
#include "graph_support.h"

using Microsoft::WRL::ComPtr;

namespace lnt::test {
namespace {

// {1803404B-63D8-4F9B-B827-414612911543}: the filter's class identifier.
constexpr CLSID kClsidLanternis = {0x1803404b, 0x63d8, 0x4f9b, {0xb8, 0x27, 0x41, 0x46, 0x12, 0x91, 0x15, 0x43}};
constexpr wchar_t kClassKey[] = L"CLSID\\{1803404B-63D8-4F9B-B827-414612911543}";

using Proc = HRESULT(STDAPICALLTYPE*)();
using GetClassObjectProc = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

struct Dll {
    HMODULE module = nullptr;
    Proc registerServer = nullptr, unregisterServer = nullptr, canUnloadNow = nullptr;
    GetClassObjectProc getClassObject = nullptr;
};

template <typename F>
F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

Dll& TheDll() {
    static Dll dll;
    if (!dll.module) {
        dll.module = LoadLibraryA((ExeFolder() + "\\LNTdx.dll").c_str());
        if (dll.module) {
            dll.registerServer = Export<Proc>(dll.module, "DllRegisterServer");
            dll.unregisterServer = Export<Proc>(dll.module, "DllUnregisterServer");
            dll.canUnloadNow = Export<Proc>(dll.module, "DllCanUnloadNow");
            dll.getClassObject = Export<GetClassObjectProc>(dll.module, "DllGetClassObject");
        }
    }
    return dll;
}

struct Device {
    std::wstring name;
    CLSID clsid{};
    ComPtr<IMoniker> moniker;
};

std::vector<Device> VideoInputDevices() {
    std::vector<Device> devices;
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devEnum))))
        return devices;
    ComPtr<IEnumMoniker> monikers;
    if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK) return devices;
    ComPtr<IMoniker> m;
    while (monikers->Next(1, &m, nullptr) == S_OK) {
        Device d;
        d.moniker = m;
        ComPtr<IPropertyBag> bag;
        if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
            VARIANT v;
            VariantInit(&v);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR) d.name = v.bstrVal;
            VariantClear(&v);
            if (SUCCEEDED(bag->Read(L"CLSID", &v, nullptr)) && v.vt == VT_BSTR) CLSIDFromString(v.bstrVal, &d.clsid);
            VariantClear(&v);
        }
        devices.push_back(std::move(d));
        m.Reset();
    }
    return devices;
}

int CountLanternis(const std::vector<Device>& devices) {
    int n = 0;
    for (const auto& d : devices) n += d.name == L"Lanternis" && d.clsid == kClsidLanternis;
    return n;
}

bool ClassKeyExists() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::wstring ReadDefault(const std::wstring& subkey, const wchar_t* name = nullptr) {
    wchar_t text[MAX_PATH] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
        return L"<missing>";
    return text;
}

// Every test leaves the filter unregistered, whatever happens in it.
class DllTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TheDll().module, nullptr) << "LNTdx.dll beside the test";
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override {
        TheDll().unregisterServer();
        CoUninitialize();
    }
};

TEST_F(DllTest, RegistrationListsLanternisOnceAndUnregistrationRemovesEverything) {
    ASSERT_EQ(CountLanternis(VideoInputDevices()), 0);
    ASSERT_EQ(TheDll().registerServer(), S_OK);
    EXPECT_EQ(CountLanternis(VideoInputDevices()), 1);
    EXPECT_EQ(ReadDefault(kClassKey), L"Lanternis");
    EXPECT_EQ(ReadDefault(std::wstring(kClassKey) + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(TheDll().module, path, MAX_PATH);
    EXPECT_EQ(ReadDefault(std::wstring(kClassKey) + L"\\InprocServer32"), path);

    ASSERT_EQ(TheDll().registerServer(), S_OK);
    EXPECT_EQ(CountLanternis(VideoInputDevices()), 1);

    ASSERT_EQ(TheDll().unregisterServer(), S_OK);
    EXPECT_EQ(CountLanternis(VideoInputDevices()), 0);
    EXPECT_FALSE(ClassKeyExists());
}

TEST_F(DllTest, UnregisteringWithTheClassKeyAlreadyGoneRemovesTheDeviceEntry) {
    ASSERT_EQ(TheDll().registerServer(), S_OK);
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, kClassKey), ERROR_SUCCESS);
    EXPECT_EQ(TheDll().unregisterServer(), S_OK);
    EXPECT_EQ(CountLanternis(VideoInputDevices()), 0);
}

TEST_F(DllTest, ClassObjectAndUnloadRules) {
    auto& dll = TheDll();
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(dll.getClassObject(CLSID_FilterGraph, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(dll.getClassObject(kClsidLanternis, IID_IBaseFilter, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);

    EXPECT_EQ(dll.canUnloadNow(), S_OK);
    ComPtr<IUnknown> unknown;
    ASSERT_EQ(dll.getClassObject(kClsidLanternis, IID_IUnknown, reinterpret_cast<void**>(unknown.GetAddressOf())), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(unknown.As(&factory), S_OK);
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE);
    unknown.Reset();
    factory->LockServer(TRUE);
    factory.Reset();
    EXPECT_EQ(dll.canUnloadNow(), S_FALSE);

    ASSERT_EQ(dll.getClassObject(kClsidLanternis, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())), S_OK);
    factory->LockServer(FALSE);
    ComPtr<IUnknown> outer;  // any object serves as the would-be outer one
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&outer)), S_OK);
    void* none = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IAMStreamConfig, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    factory.Reset();
    EXPECT_EQ(dll.canUnloadNow(), S_OK);
}

// ---- streaming ----

class GraphTest : public DllTest {
protected:
    void SetUp() override {
        DllTest::SetUp();
        starts_ = CreateSemaphoreA(nullptr, 0, 100, "Lanternis.Test.LntStarts");
        ASSERT_NE(starts_, nullptr);
        env_.path.SetText(ExeFolder() + "\\standin");
        env_.res.SetText("320x240");
        ASSERT_EQ(TheDll().registerServer(), S_OK);
        for (auto& d : VideoInputDevices())
            if (d.name == L"Lanternis") {
                ASSERT_EQ(d.moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&source_)), S_OK);
            }
        ASSERT_TRUE(source_);
    }
    void TearDown() override {
        graph_.reset();
        source_.Reset();
        CloseHandle(starts_);
        DllTest::TearDown();
    }
    bool WaitForLntStart() { return WaitForSingleObject(starts_, 20000) == WAIT_OBJECT_0; }
    bool NoFurtherLntStart() { return WaitForSingleObject(starts_, 2000) == WAIT_TIMEOUT; }

    FilterEnvironment env_;
    HANDLE starts_ = nullptr;
    ComPtr<IBaseFilter> source_;
    SampleRecorder recorder_;
    std::unique_ptr<CaptureGraph> graph_ = std::make_unique<CaptureGraph>();
};

constexpr REFERENCE_TIME kFrame = 666666;
constexpr DWORD kWait = 20000;

void ExpectStampsFromZero(const std::vector<SampleRecord>& records, size_t n) {
    ASSERT_GE(records.size(), n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(records[i].start, kFrame * static_cast<REFERENCE_TIME>(i)) << "sample " << i;
        EXPECT_EQ(records[i].stop, kFrame * static_cast<REFERENCE_TIME>(i + 1)) << "sample " << i;
    }
}

TEST_F(GraphTest, StreamsPlaceholderThenFrameFileKeepsLastPictureAndRestartsLntAndStampsPerRun) {
    ASSERT_EQ(BuildCaptureGraph(source_.Get(), &recorder_, *graph_), S_OK);
    IMediaControl* control = graph_->control.Get();

    // No frame file yet: the placeholder, stamped from 0; lnt was started.
    recorder_.Expect(PixelsOf(MakeBmp(320, 240, FilterEnvironment::kSmallSeed), 320, 240));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForLntStart());
    ASSERT_TRUE(recorder_.WaitForSamples(3, kWait));
    auto records = recorder_.Records();
    ExpectStampsFromZero(records, 3);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(records[i].matches) << "sample " << i;

    // lnt writes a frame: it reaches the application.
    const auto frame = MakeBmp(320, 240, 99);
    recorder_.Expect(PixelsOf(frame, 320, 240));
    ASSERT_TRUE(WriteFrameFileLikeLnt(FramePath(), frame));
    ASSERT_TRUE(recorder_.WaitForMatch(kWait));

    // The file goes away: the last picture stays.
    ASSERT_TRUE(DeleteFrameFileLikeLnt(FramePath()));
    recorder_.Clear();
    ASSERT_TRUE(recorder_.WaitForSamples(3, kWait));
    for (const auto& r : recorder_.Records()) EXPECT_TRUE(r.matches);

    // Stop and run again: lnt is started again and the stamps begin at 0 again.
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
    recorder_.Clear();
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(WaitForLntStart());
    ASSERT_TRUE(recorder_.WaitForSamples(2, kWait));
    ExpectStampsFromZero(recorder_.Records(), 2);

    // Pause and run without a stop: the same streaming run, no new start, stamps go on.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    const size_t before = recorder_.Count();
    ASSERT_TRUE(recorder_.WaitForSamples(before + 2, kWait));
    EXPECT_GT(recorder_.Records().back().start, 0);
    ASSERT_TRUE(SUCCEEDED(control->Stop()));
    EXPECT_TRUE(NoFurtherLntStart());
}

TEST_F(GraphTest, SetFormatOnAConnectedPinReconnectsWithThePinsOwnFormat) {
    // Joined directly: wine's Smart Tee does not stream again after its input was reconnected.
    ASSERT_EQ(BuildCaptureGraph(source_.Get(), &recorder_, *graph_, true, false), S_OK);
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(source_.As(&config), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat);
    vih->bmiHeader.biWidth = 160;
    vih->bmiHeader.biHeight = 120;
    vih->bmiHeader.biSizeImage = lnt::filter::ImageSize(160, 120);
    EXPECT_EQ(config->SetFormat(mt), S_OK);
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);

    ComPtr<IPin> pin, peer;
    ASSERT_EQ(source_->FindPin(L"Camera Out", &pin), S_OK);
    EXPECT_EQ(pin->ConnectedTo(&peer), S_OK);
    AM_MEDIA_TYPE now{};
    ASSERT_EQ(pin->ConnectionMediaType(&now), S_OK);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(now.pbFormat)->bmiHeader.biWidth, 320);
    CoTaskMemFree(now.pbFormat);
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biWidth, 320);
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);

    // And it still streams.
    ASSERT_TRUE(SUCCEEDED(graph_->control->Run()));
    EXPECT_TRUE(recorder_.WaitForSamples(2, kWait));
    graph_->control->Stop();
    EXPECT_TRUE(WaitForLntStart());
}

}  // namespace
}  // namespace lnt::test
