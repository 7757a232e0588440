// The editor's settings block and its persistence in the host's stream.
#include "editlist/plugin.h"

#include <string.h>

// Keeps the editor's settings in m_settings: fills in the defaults, copies the block in and out,
// and stores it with a few plug-in members in a stream. SaveSettings writes a zero byte count,
// then the data, and goes back to put in the real count. LoadSettings reads everything into a
// local block before it changes a member, so a stream that fails leaves the plug-in as it was. The
// members are then set from that block, and the input port is found again by its GUID.
HRESULT CEditListPlugIn::SetDefaultSettings()
{
    memset(&m_settings, 0, sizeof(m_settings));
    m_settings.stepAutoAdvance = 1;
    m_settings.stepSize = 2;
    m_settings.stepDuration = 2;
    m_settings.quantizeGrid = 2;
    m_settings.quantizeStart = 1;
    m_settings.quantizeDuration = 1;
    m_settings.quantizeNotesOnly = 1;
    m_settings.quantizeSelection = 0;
    m_settings.flagWord = 1;
    m_settings.lastKind = MIDI_KIND_NOTE;
    m_options &= ~KWPLUGIN_OPTION_MONITOR;
    return 0;
}

HRESULT CEditListPlugIn::GetSettings(EditListSettings *out)
{
    if (!out) return E_POINTER;
    *out = m_settings;
    return 0;
}

HRESULT CEditListPlugIn::SetSettings(const EditListSettings *in)
{
    if (!in) return E_POINTER;
    m_settings = *in;
    return 0;
}

// Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED is true for
// either.
HRESULT CEditListPlugIn::IsDirty() { return m_dirty ? S_OK : S_FALSE; }

// ---------------------------------------------------------------------------
// The stream form (72 bytes): version 1, the byte count of what follows (64), the block size
// (60), then the block, whose first word repeats its size.

namespace {

const DWORD kSettingsVersion = 1;
const DWORD kBlockSize = 60;

// The block as it lies in the stream.
struct SettingsBlock {
    DWORD size;           // 60
    DWORD autoAdvance;    // settings word 0
    DWORD stepSize;       // 1
    DWORD stepDuration;   // 2
    LONG currentTrack;    // the plug-in's current track index, -1 = all
    DWORD reserved;       // settings word 9: saved, never loaded
    DWORD shownKinds;
    DWORD channelMask;
    GUID inputPort;       // of the selected input port; zero when none
    DWORD lastKind;       // settings word 14
    DWORD lastData1;      // 15
    DWORD monitor;        // 0xFFFFFFFF on, 0 off
};
// Eleven 4-byte fields and one 16-byte GUID give 44 + 16 = 60, with no padding.
static_assert(sizeof(SettingsBlock) == kBlockSize, "settings block in the stream");

HRESULT WriteAll(IStream *stream, const void *data, ULONG size, ULONG *written)
{
    ULONG n = 0;
    HRESULT hr = stream->Write(data, size, &n);
    if (written) *written = n;
    if (FAILED(hr)) return hr;
    // A short write is an error even when the stream reports success.
    return n == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadAll(IStream *stream, void *data, ULONG size)
{
    ULONG n = 0;
    HRESULT hr = stream->Read(data, size, &n);
    if (FAILED(hr)) return hr;
    return n == size ? S_OK : STG_E_READFAULT;
}

HRESULT Tell(IStream *stream, ULARGE_INTEGER *position)
{
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    return stream->Seek(zero, STREAM_SEEK_CUR, position);
}

HRESULT SeekTo(IStream *stream, ULARGE_INTEGER position)
{
    LARGE_INTEGER to;
    to.QuadPart = (LONGLONG)position.QuadPart;
    return stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

}  // namespace

HRESULT CEditListPlugIn::SaveSettings(IStream *stream, BOOL clearDirty)
{
    if (!stream) return E_POINTER;
    HRESULT hr = WriteAll(stream, &kSettingsVersion, sizeof(kSettingsVersion), nullptr);
    if (FAILED(hr)) return hr;
    ULARGE_INTEGER countAt;
    hr = Tell(stream, &countAt);
    if (FAILED(hr)) return hr;
    // A placeholder until the real count is known. If the save stops before the count is put in,
    // LoadSettings finds 0 and takes it as nothing saved.
    DWORD count = 0;
    hr = WriteAll(stream, &count, sizeof(count), nullptr);
    if (FAILED(hr)) return hr;

    SettingsBlock block;
    memset(&block, 0, sizeof(block));
    block.size = kBlockSize;
    block.autoAdvance = m_settings.stepAutoAdvance;
    block.stepSize = m_settings.stepSize;
    block.stepDuration = m_settings.stepDuration;
    block.currentTrack = m_currentTrack;
    block.reserved = m_settings.reserved;
    block.shownKinds = m_shownKinds;
    block.channelMask = m_channelMask;
    MidiPortEntry port;
    // The port is saved by GUID, which stays zero when the id is 0 or not found.
    if (m_inPortId != 0 && FindPortById(m_inPortId, &port, FALSE) == 0) block.inputPort = port.guid;
    block.lastKind = m_settings.lastKind;
    block.lastData1 = m_settings.lastData1;
    block.monitor = GetMonitorFlag() ? 0xFFFFFFFFu : 0;

    ULONG written = 0;
    hr = WriteAll(stream, &kBlockSize, sizeof(kBlockSize), &written);
    // The size word adds 4 and the block 60, which makes the 64 that goes back to countAt.
    count += written;
    if (FAILED(hr)) return hr;
    hr = WriteAll(stream, &block, sizeof(block), &written);
    count += written;
    if (FAILED(hr)) return hr;
    if (clearDirty) m_dirty = 0;

    ULARGE_INTEGER endAt;
    hr = Tell(stream, &endAt);
    if (FAILED(hr)) return hr;
    hr = SeekTo(stream, countAt);
    if (FAILED(hr)) return hr;
    hr = WriteAll(stream, &count, sizeof(count), nullptr);
    if (FAILED(hr)) return hr;
    // Back behind the block, so that whatever is written next does not overwrite it.
    return SeekTo(stream, endAt);
}

HRESULT CEditListPlugIn::LoadSettings(IStream *stream)
{
    if (!stream) return E_POINTER;
    ULARGE_INTEGER startAt;
    HRESULT hr = Tell(stream, &startAt);
    if (FAILED(hr)) return hr;

    DWORD version = 0, count = 0, size = 0;
    ULARGE_INTEGER dataAt;
    SettingsBlock block;
    memset(&block, 0, sizeof(block));
    hr = ReadAll(stream, &version, sizeof(version));
    if (SUCCEEDED(hr) && version != kSettingsVersion) hr = STG_E_OLDFORMAT;
    if (SUCCEEDED(hr)) hr = ReadAll(stream, &count, sizeof(count));
    if (SUCCEEDED(hr) && count == 0) return S_OK;   // nothing saved: the stream stays after the count
    if (SUCCEEDED(hr)) hr = Tell(stream, &dataAt);
    // The byte count covers the size word and the block: anything shorter cannot hold one.
    if (SUCCEEDED(hr) && count < sizeof(size)) hr = STG_E_READFAULT;
    if (SUCCEEDED(hr)) hr = ReadAll(stream, &size, sizeof(size));
    if (SUCCEEDED(hr)) {
        // Neither size is trusted: at most the block's 60 bytes are read, and never more than
        // the byte count holds; what the count covers beyond that is skipped.
        ULONG take = size < kBlockSize ? size : kBlockSize;
        // The count is at least 4 here, so the subtraction cannot wrap. A size of 100 with a count
        // of 104 reads 60 bytes and skips to dataAt + 104; a size of 60 with a count of 20 reads
        // 16, and the fields beyond stay zero.
        if (take > count - sizeof(size)) take = count - sizeof(size);
        if (take) hr = ReadAll(stream, &block, take);
        if (SUCCEEDED(hr) && take < count - sizeof(size)) {
            ULARGE_INTEGER next;
            next.QuadPart = dataAt.QuadPart + count;
            hr = SeekTo(stream, next);
        }
    }
    // Rewinds to where the load began; the result is that of the seek.
    if (FAILED(hr)) return SeekTo(stream, startAt);

    m_settings.stepAutoAdvance = block.autoAdvance;
    m_settings.stepSize = block.stepSize;
    m_settings.stepDuration = block.stepDuration;
    LONG track = block.currentTrack < -1 ? -1 : block.currentTrack;
    // A different track makes the built rows stale, so their valid flag is cleared.
    if (track != m_currentTrack) {
        m_currentTrack = track;
        m_lastBuildKinds = 0;
        PlugInClearState(this, KWPLUGIN_ROWS_VALID);
    }
    SetShownKinds(block.shownKinds);
    SetChannelMask(block.channelMask);
    m_settings.inputPort = block.inputPort;
    m_settings.lastKind = block.lastKind;
    m_settings.lastData1 = block.lastData1;
    SetMonitorFlag((block.monitor & 1) != 0);

    if (IsEqualGUID(block.inputPort, GUID_NULL)) return 0;
    MidiPortEntry port;
    // 1 is a success code: the settings are loaded, but the saved port is not there now.
    // m_settings keeps its GUID and m_inPortId is left alone.
    if (FindPortByGuid(block.inputPort, &port, FALSE) != 0) return 1;
    m_inPortId = (LONG)port.id;
    return 0;
}

HRESULT CEditListPlugIn::GetSettingsSize(ULARGE_INTEGER *size)
{
    if (!size) return E_POINTER;
    // 4 for the version, 4 for the count, 4 for the block size and 60 for the block.
    size->QuadPart = 72;
    return S_OK;
}

HRESULT CEditListPlugIn::OnBeforeDestroy() { return 0; }
HRESULT CEditListPlugIn::OnBeforeConstruct() { return 0; }
