// What the filter tests share: registry values and system files put back as they were found,
// BMP pictures built in memory, lnt's main window as a message counter, and hand-written COM
// fakes for a media sample and an allocator.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lnt::test {

// A BMP file as lnt writes it: 54-byte header, bottom-up rows padded to 4 bytes. Each picture's
// bytes follow from `seed`, so two seeds give two different pictures.
std::vector<uint8_t> MakeBmp(int width, int height, uint8_t seed, uint32_t pixelOffset = 54);
// The pixel bytes of such a picture (what a sample must carry).
std::vector<uint8_t> PixelsOf(const std::vector<uint8_t>& bmp, int width, int height, uint32_t pixelOffset = 54);

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& path);
std::string TempDir();          // ends with a backslash
std::string SystemDir();        // no backslash at the end
std::string FramePath();        // the frame file lnt writes
std::string ExeFolder();        // folder of the running test program

// Keeps one registry value: on destruction it is put back, or removed together with every key
// the test created on the way to it.
class RegistryValueGuard {
public:
    RegistryValueGuard(HKEY root, std::string subkey, std::string name);
    ~RegistryValueGuard();
    RegistryValueGuard(const RegistryValueGuard&) = delete;
    RegistryValueGuard& operator=(const RegistryValueGuard&) = delete;
    void SetText(const std::string& text);
    void Remove();

private:
    HKEY root_;
    std::string subkey_, name_;
    bool hadValue_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> old_;
    std::vector<std::string> createdKeys_;
};

// Keeps one file: on destruction its old content comes back, or it is removed.
class FileGuard {
public:
    explicit FileGuard(std::string path);
    ~FileGuard();
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool had_ = false;
    std::vector<uint8_t> old_;
};

// A hidden top-level window of lnt's main window class that counts release messages.
class FakeLntWindow {
public:
    FakeLntWindow();
    ~FakeLntWindow();
    FakeLntWindow(const FakeLntWindow&) = delete;
    FakeLntWindow& operator=(const FakeLntWindow&) = delete;
    // Dispatches what was posted to this thread, then answers the count so far.
    int Releases();

private:
    HWND hwnd_ = nullptr;
};

// The settings and installed files a filter construction reads, set to a known state for the
// test and put back afterwards: both placeholders written (320 x 240 from seed 1, 640 x 480
// from seed 2), no "Res", no "Path" and no frame file.
class FilterEnvironment {
public:
    FilterEnvironment();
    ~FilterEnvironment();
    RegistryValueGuard res{HKEY_CURRENT_USER, "Software\\corvane\\Lanternis\\IPCam", "Res"};
    RegistryValueGuard path{HKEY_LOCAL_MACHINE, "Software\\corvane\\Lanternis", "Path"};
    FileGuard small{SystemDir() + "\\LNTrs.dll"};
    FileGuard medium{SystemDir() + "\\LNTrm.dll"};
    FileGuard frame{FramePath()};
    static constexpr uint8_t kSmallSeed = 1, kMediumSeed = 2;
};

// An IMediaSample over a buffer of the test's choosing, recording what the pin sets.
class FakeSample final : public IMediaSample {
public:
    explicit FakeSample(size_t size, uint8_t fill = 0xEE) : buffer(size, fill) {}
    std::vector<uint8_t> buffer;
    REFERENCE_TIME start = -1, stop = -1;
    bool timeSet = false, sync = false;
    LONG actualLength = -1;  // what the filter set

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** p) override { *p = buffer.data(); return S_OK; }
    LONG STDMETHODCALLTYPE GetSize() override { return static_cast<LONG>(buffer.size()); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override;
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override;
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return sync ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL b) override { sync = b; return S_OK; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return static_cast<LONG>(buffer.size()); }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG n) override { actualLength = n; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** mt) override { *mt = nullptr; return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
};

// An IMemAllocator that records the requested properties and grants at most `maxBuffer` bytes.
class FakeAllocator final : public IMemAllocator {
public:
    ALLOCATOR_PROPERTIES requested{};
    LONG maxBuffer = 0x7fffffff;
    int setCalls = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* req, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* p) override { *p = requested; return S_OK; }
    HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Decommit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return S_OK; }
};

}  // namespace lnt::test
