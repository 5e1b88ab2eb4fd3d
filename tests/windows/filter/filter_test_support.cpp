/*
 * Builds BMP pictures in memory and implements the guards, fake window and COM fakes that the
 * filter tests share. Each guard snapshots one registry value or file when constructed and puts it
 * back, or removes it, when destroyed. FilterEnvironment's member guards are constructed in
 * declaration order before its constructor body runs, so they record the machine's state before
 * that body removes the settings and writes the placeholders, and they undo all of it in reverse
 * order on destruction. The fakes only record what the code under test sets, for the tests to
 * inspect.
 */
#include "filter_test_support.h"

#include <vfwmsgs.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "filter/frame_format.h"

namespace lnt::test {

namespace {
// Writes little-endian, as BMP headers require: 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

// Header fields not set, compression included, stay zero. Pixel byte i is (seed*37 + i*7 + (i>>9))
// mod 256, so the first pixel byte is seed*37 mod 256 (seed 7 gives 3), which lets a sample be
// matched to its picture. The i>>9 term shifts the pattern every 512 bytes so it does not simply
// repeat every 256.
std::vector<uint8_t> MakeBmp(int width, int height, uint8_t seed, uint32_t pixelOffset) {
    const uint32_t image = lnt::filter::ImageSize(width, height);
    std::vector<uint8_t> b(pixelOffset + image, 0);
    b[0] = 'B';                          // bfType "BM"
    b[1] = 'M';
    Put32(b, 2, pixelOffset + image);    // bfSize
    Put32(b, 10, pixelOffset);           // bfOffBits
    Put32(b, 14, 40);                    // biSize
    Put32(b, 18, static_cast<uint32_t>(width));   // biWidth
    Put32(b, 22, static_cast<uint32_t>(height));  // biHeight, positive: bottom-up
    Put16(b, 26, 1);                     // biPlanes
    Put16(b, 28, 24);                    // biBitCount
    Put32(b, 34, image);                 // biSizeImage
    for (uint32_t i = 0; i < image; ++i) b[pixelOffset + i] = static_cast<uint8_t>(seed * 37u + i * 7u + (i >> 9));
    return b;
}

// Does no bounds check: the vector must hold at least pixelOffset plus the image size.
std::vector<uint8_t> PixelsOf(const std::vector<uint8_t>& bmp, int width, int height, uint32_t pixelOffset) {
    const uint32_t image = lnt::filter::ImageSize(width, height);
    return {bmp.begin() + pixelOffset, bmp.begin() + pixelOffset + image};
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string TempDir() {
    char b[MAX_PATH];
    GetTempPathA(MAX_PATH, b);
    return b;
}

std::string SystemDir() {
    char b[MAX_PATH];
    GetSystemDirectoryA(b, MAX_PATH);
    return b;
}

std::string FramePath() { return TempDir() + "~DFB2A1E.tmp"; }

std::string ExeFolder() {
    char b[MAX_PATH];
    GetModuleFileNameA(nullptr, b, MAX_PATH);
    std::string s(b);
    // Cuts at the last backslash, so the result has no trailing one. Without any backslash,
    // find_last_of gives npos and the whole string comes back.
    return s.substr(0, s.find_last_of('\\'));
}

// ---- RegistryValueGuard ----

RegistryValueGuard::RegistryValueGuard(HKEY root, std::string subkey, std::string name)
    : root_(root), subkey_(std::move(subkey)), name_(std::move(name)) {
    // Reads the size with a null buffer first, then the data. If the key or value is missing,
    // hadValue_ stays false and the destructor removes the value instead.
    HKEY key;
    if (RegOpenKeyExA(root_, subkey_.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD size = 0;
        if (RegQueryValueExA(key, name_.c_str(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
            old_.resize(size);
            RegQueryValueExA(key, name_.c_str(), nullptr, &type_, old_.data(), &size);
            hadValue_ = true;
        }
        RegCloseKey(key);
    }
}

RegistryValueGuard::~RegistryValueGuard() {
    HKEY key;
    if (hadValue_) {
        if (RegCreateKeyExA(root_, subkey_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key, name_.c_str(), 0, type_, old_.data(), static_cast<DWORD>(old_.size()));
            RegCloseKey(key);
        }
    } else {
        Remove();
    }
    // Deletes created keys deepest first, the reverse of the order SetText recorded them, because
    // a key that still has subkeys cannot be deleted.
    for (auto it = createdKeys_.rbegin(); it != createdKeys_.rend(); ++it) RegDeleteKeyA(root_, it->c_str());
}

void RegistryValueGuard::SetText(const std::string& text) {
    // Note every key on the way that does not exist yet, so the destructor can remove it.
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Each pass probes the prefix up to the next backslash, and the last pass takes the whole
        // subkey because substr(0, npos) keeps everything: "A\\B\\C" probes "A", "A\\B", then
        // "A\\B\\C". On a second call these keys already exist, so nothing is recorded twice.
        pos = subkey_.find('\\', pos + 1);
        std::string part = subkey_.substr(0, pos);
        HKEY probe;
        if (RegOpenKeyExA(root_, part.c_str(), 0, KEY_READ, &probe) == ERROR_SUCCESS) {
            RegCloseKey(probe);
        } else {
            createdKeys_.push_back(part);
        }
    }
    HKEY key;
    if (RegCreateKeyExA(root_, subkey_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        // The size counts the terminating null, as REG_SZ data carries it.
        RegSetValueExA(key, name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
}

void RegistryValueGuard::Remove() {
    HKEY key;
    if (RegOpenKeyExA(root_, subkey_.c_str(), 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, name_.c_str());
        RegCloseKey(key);
    }
}

// ---- FileGuard ----

FileGuard::FileGuard(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    // A file that opens counts as present even when it is empty, so it is written back empty
    // rather than deleted.
    if (in) {
        had_ = true;
        old_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

FileGuard::~FileGuard() {
    if (had_)
        WriteFileBytes(path_, old_);
    else
        DeleteFileA(path_.c_str());
}

// ---- FakeLntWindow ----

namespace {
int g_releases = 0;
LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Only this message with both parameters zero is counted. Every message still goes on to
    // default handling.
    if (msg == 12024 && wp == 0 && lp == 0) ++g_releases;
    return DefWindowProcA(hwnd, msg, wp, lp);
}
}  // namespace

FakeLntWindow::FakeLntWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TFormLNT";
    RegisterClassA(&wc);
    // The counter is one global shared by every window of this class, so constructing a window
    // resets it for all of them.
    g_releases = 0;
    hwnd_ = CreateWindowExA(0, "TFormLNT", "lnt", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

FakeLntWindow::~FakeLntWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
    UnregisterClassA("TFormLNT", GetModuleHandleA(nullptr));
}

int FakeLntWindow::Releases() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    return g_releases;
}

// ---- FilterEnvironment ----

FilterEnvironment::FilterEnvironment() {
    res.Remove();
    path.Remove();
    WriteFileBytes(small.path(), MakeBmp(320, 240, kSmallSeed));
    WriteFileBytes(medium.path(), MakeBmp(640, 480, kMediumSeed));
    DeleteFileA(frame.path().c_str());
}

FilterEnvironment::~FilterEnvironment() = default;

// ---- fakes ----

HRESULT STDMETHODCALLTYPE FakeSample::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Stays VFW_E_SAMPLE_TIME_NOT_SET until SetTime has been given both pointers.
HRESULT STDMETHODCALLTYPE FakeSample::GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) {
    if (!timeSet) return VFW_E_SAMPLE_TIME_NOT_SET;
    *s = start;
    *e = stop;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeSample::SetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) {
    // Passing only one pointer still stores that time but leaves timeSet false.
    timeSet = s && e;
    if (s) start = *s;
    if (e) stop = *e;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeAllocator::QueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IUnknown || riid == IID_IMemAllocator) {
        *ppv = static_cast<IMemAllocator*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE FakeAllocator::SetProperties(ALLOCATOR_PROPERTIES* req, ALLOCATOR_PROPERTIES* actual) {
    ++setCalls;
    requested = *req;
    *actual = *req;
    // Only the granted buffer is capped: with maxBuffer 1000, a request for 921600 bytes gets
    // 1000, while requested keeps 921600. It never fails.
    if (actual->cbBuffer > maxBuffer) actual->cbBuffer = maxBuffer;
    return S_OK;
}

}  // namespace lnt::test
