// Reading time texts as runs of digit fields (smpte.cpp); shared by the SMPTE and time-position readers.
#pragma once
#include <windows.h>

// A prepared work copy of a time text: every character that is not a digit is a space, a trailing
// separator stands for a field "0", and each work character remembers the caller's character it
// came from, so that where reading stopped can be reported in the caller's text.
class KwTimeFieldReader {
public:
    // bPairs splits digit runs longer than two into pairs from the right (SMPTE labels).
    KwTimeFieldReader(LPCWSTR pszText, bool bPairs);
    ~KwTimeFieldReader();
    KwTimeFieldReader(const KwTimeFieldReader &) = delete;
    KwTimeFieldReader &operator=(const KwTimeFieldReader &) = delete;

    // Reads the next field; false (and the position after the skipped spaces) when no digit is left.
    bool Next(LONG *plValue, int *pcDigits = nullptr);
    // Reads up to cSlots fields and puts them into the last slots (the last field always lands in
    // the last slot); the others become 0. Returns the number of fields read.
    int FillFromRight(LONG *plSlots, int cSlots, int *pcLastDigits = nullptr);
    // True when the caller's text holds a separator (a character that is neither digit nor space).
    bool HadSeparator() const { return m_bSeparator; }
    // Where reading stopped, in the caller's text.
    LPCWSTR End() const;

private:
    LPCWSTR m_pszSource;
    int m_cchSource;
    WCHAR *m_pWork;
    int *m_pMap;
    int m_cch;
    int m_pos;
    bool m_bSeparator;
    WCHAR m_inline[128];
    int m_inlineMap[128];
};

// Conversions of a double that is about to become an integer: NaN gives 0, values out of
// range are held at the ends of the range.
LONGLONG KwFtrunc64(double d);
LONG KwFtrunc32(double d);
