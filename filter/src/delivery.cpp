// Frame delivery: starting lnt with every streaming run, and one frame file read per sample.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "filter/vcam.h"

HRESULT CVCamStream::OnThreadCreate() {
    {
        // The graph's stream time starts at 0 again after a stop; so do the time stamps, or
        // every sample of this run would wait as long as the earlier runs lasted.
        lnt::CritSecLock lock(m_csFrame);
        m_nFrame = 0;
    }
    // If lnt already runs, the new instance ends by itself at once.
    ShellExecuteA(nullptr, "open", m_szAppPath, "", nullptr, SW_SHOW);
    return S_OK;
}

HRESULT CVCamStream::FillBuffer(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    if (!m_picture.Bits()) return E_FAIL;
    lnt::CritSecLock lock(m_csFrame);

    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long size = sample->GetSize();

    // Missing, busy or unfit: the sample carries the previous picture.
    ReadFrameFile();

    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt->pbFormat);
    size_t n = vih && m_mt->cbFormat >= sizeof(VIDEOINFOHEADER) ? vih->bmiHeader.biSizeImage : 0;
    n = std::min({n, static_cast<size_t>(static_cast<unsigned long>(size)), m_picture.ImageBytes()});
    if (data && n) std::memcpy(data, m_picture.Bits(), n);

    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_nFrame) * m_rtFrameLength;
    REFERENCE_TIME stop = start + m_rtFrameLength;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    ++m_nFrame;
    return S_OK;
}

HRESULT CVCamStream::ReadFrameFile() {
    // No sharing, and open for this one read only: while lnt rewrites the file our open fails
    // (we keep the previous picture), and while we read it lnt skips that frame.
    lnt::UniqueKernelHandle file(CreateFileA(m_szFramePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return E_FAIL;
    DWORD high = 0;
    DWORD size = GetFileSize(file.get(), &high);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return E_FAIL;
    // A file of another frame size than ours is not read at all.
    if (high != 0 || size > m_picture.Capacity()) return E_FAIL;
    DWORD read = 0;
    if (!ReadFile(file.get(), m_picture.Spare(), size, &read, nullptr)) return E_FAIL;
    return m_picture.Accept(read) ? S_OK : E_FAIL;
}
