// Test helpers for windows on the screen: read back the pixels of a window's client area, and
// save a window as a PNG file a person can open (written through the system's imaging codecs).
#pragma once

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <string>
#include <vector>

namespace lnt::test {

// 32-bit top-down BGRX pixels of a screen rectangle.
struct Capture {
    int width = 0, height = 0;
    std::vector<unsigned char> px;
    COLORREF At(int x, int y) const {
        const unsigned char* p = &px[(static_cast<size_t>(y) * width + x) * 4];
        return RGB(p[2], p[1], p[0]);
    }
};

inline Capture CaptureScreen(RECT r) {
    Capture c;
    c.width = r.right - r.left;
    c.height = r.bottom - r.top;
    c.px.resize(static_cast<size_t>(c.width) * c.height * 4);
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), c.width, -c.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, c.width, c.height, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    memcpy(c.px.data(), bits, c.px.size());
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return c;
}

// The client area as it is on the screen, after every pending paint.
inline Capture CaptureClient(HWND hwnd) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r{};
    GetClientRect(hwnd, &r);
    MapWindowPoints(hwnd, HWND_DESKTOP, reinterpret_cast<POINT*>(&r), 2);
    return CaptureScreen(r);
}

// Saves the whole window (frame included) as <dir>/<name>.png; false when anything failed.
inline bool SaveWindowPng(HWND hwnd, const std::wstring& dir, const std::wstring& name) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT r{};
    GetWindowRect(hwnd, &r);
    Capture c = CaptureScreen(r);
    CreateDirectoryW(dir.c_str(), nullptr);
    const std::wstring path = dir + L"\\" + name + L".png";
    using Microsoft::WRL::ComPtr;
    const bool comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    bool ok = false;
    {
        ComPtr<IWICImagingFactory> factory;
        ComPtr<IWICStream> stream;
        ComPtr<IWICBitmapEncoder> encoder;
        ComPtr<IWICBitmapFrameEncode> frame;
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
        ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_PPV_ARGS(&factory))) &&
             SUCCEEDED(factory->CreateStream(&stream)) &&
             SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
             SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
             SUCCEEDED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) &&
             SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
             SUCCEEDED(frame->SetSize(static_cast<UINT>(c.width), static_cast<UINT>(c.height))) &&
             SUCCEEDED(frame->SetPixelFormat(&format)) &&
             SUCCEEDED(frame->WritePixels(static_cast<UINT>(c.height), static_cast<UINT>(c.width) * 4,
                                          static_cast<UINT>(c.px.size()), c.px.data())) &&
             SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
    }
    if (comStarted) CoUninitialize();
    return ok;
}

// Where the tests put their screenshots (set by the build).
inline std::wstring ArtifactDir() {
#ifdef LNT_ARTIFACT_DIR
    std::string dir = LNT_ARTIFACT_DIR;
    return std::wstring(dir.begin(), dir.end());
#else
    return L".";
#endif
}

}  // namespace lnt::test
