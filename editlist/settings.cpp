// The editor's settings block and its persistence in the host's stream.
#include "editlist/plugin.h"

#include <string.h>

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

HRESULT CEditListPlugIn::IsDirty() { return m_dirty ? S_OK : S_FALSE; }

// The stream form is completed with the persistence work.
HRESULT CEditListPlugIn::LoadSettings(IStream *) { return E_NOTIMPL; }
HRESULT CEditListPlugIn::SaveSettings(IStream *, BOOL) { return E_NOTIMPL; }

HRESULT CEditListPlugIn::GetSettingsSize(ULARGE_INTEGER *size)
{
    if (!size) return E_POINTER;
    size->QuadPart = 72;
    return S_OK;
}

HRESULT CEditListPlugIn::OnBeforeDestroy() { return 0; }
HRESULT CEditListPlugIn::OnBeforeConstruct() { return 0; }
