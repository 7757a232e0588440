// The bracket around every access to the host's event store, which is also the host's
// undo group.
#include "framework/framework.h"
#include "framework/plugin_base.h"
#include "framework/event_access_internal.h"

#include <wchar.h>

HRESULT CMidiPlugInBase::BeginUndoGroup(BOOL writes, LPCWSTR undoName)
{
    if (!m_eventStore) return S_FALSE;
    // Names usually come from the language object's ring of temporary texts, which any string
    // load during the call (a notification handler, say) may overwrite: the host reads a copy.
    WCHAR name[KWUNDO_NAME_SIZE];
    if (undoName) {
        wcsncpy(name, undoName, KWUNDO_NAME_SIZE - 1);
        name[KWUNDO_NAME_SIZE - 1] = 0;
    }
    HRESULT hr = m_eventStore->Begin(writes ? TRUE : FALSE, undoName ? name : nullptr);
    if (SUCCEEDED(hr)) m_undoNesting++;
    return hr;
}

HRESULT CMidiPlugInBase::EndUndoGroup(BOOL commit)
{
    if (m_undoNesting <= 0) return S_FALSE;
    // A store released while the group was open (a detach from inside a host call) still
    // closes the count, so that no later End reaches the host without its Begin.
    if (m_eventStore) m_eventStore->End(commit ? TRUE : FALSE);
    m_undoNesting--;
    PlugInDataChanged(this);   // what was written may not have been notified
    return S_OK;
}

HRESULT CMidiPlugInBase::BeginUndoGroupId(BOOL writes, UINT nameId)
{
    return BeginUndoGroup(writes, KwUndoName(nameId));
}

LPCWSTR KwUndoName(UINT id)
{
    return KwGetString(g_hKwKernelLang, id);
}

HRESULT CMidiPlugInBase::BeginRead()
{
    if (!m_eventStore) return S_FALSE;
    return m_eventStore->Begin(FALSE, nullptr);
}

void CMidiPlugInBase::EndRead()
{
    if (m_eventStore) m_eventStore->End(FALSE);
}
