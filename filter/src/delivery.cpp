// Frame delivery: starting lnt with every streaming run, and one frame file read per sample.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "common/stream_token.h"
#include "filter/vcam.h"

HRESULT CVCamStream::OnThreadCreate() {
    {
        // The graph's stream time starts at 0 again after a stop; so do the time stamps, or
        // every sample of this run would wait as long as the earlier runs lasted.
        lnt::CritSecLock lock(m_csFrame);
        m_nFrame = 0;
    }
    // The token before lnt starts: an lnt that gets a release message from another application
    // in between must already see that this pin needs it.
    if (!m_hStreamToken) m_hStreamToken = lnt::CreateStreamToken();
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

    size_t n = std::min({m_cbSample, static_cast<size_t>(static_cast<unsigned long>(size)), m_picture.ImageBytes()});
    if (data && n) std::memcpy(data, m_picture.Bits(), n);
    sample->SetActualDataLength(static_cast<long>(n));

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
    if ((size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0) return E_FAIL;

    // The header first: a file whose pixels would not lie inside it, or that is larger than the
    // buffer (another frame size than ours), is not read at all and the previous picture stays.
    uint8_t head[lnt::filter::kBmpHeaderSize];
    DWORD got = 0;
    if (!ReadFile(file.get(), head, sizeof head, &got, nullptr)) return E_FAIL;
    const auto offset = m_picture.CheckFrame(head, got, size);
    if (!offset) return E_FAIL;

    // Nobody can change the file while we hold it, so the rest is what the header promised. It
    // goes into the second buffer: a read that fails halfway leaves the previous picture whole.
    uint8_t* incoming = m_picture.Incoming();
    std::memcpy(incoming, head, got);
    const DWORD rest = size - got;
    if (!ReadFile(file.get(), incoming + got, rest, &got, nullptr) || got != rest) return E_FAIL;
    m_picture.TakeIncoming(*offset);
    return S_OK;
}
