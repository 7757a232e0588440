// midi_text_internal: what the MIDI event formatters and readers share.
#pragma once

#include "framework/framework.h"

// MIDI vocabulary string ids.
enum {
    IDS_MIDI_VOICESET_GM = 0,          // 0-3 voice sets
    IDS_MIDI_GM_PROGRAM0 = 4,          // 4 + program
    IDS_MIDI_KIND_NONE = 141,
    IDS_MIDI_KIND_NRPN = 142,
    IDS_MIDI_KIND_RPN = 143,
    IDS_MIDI_KIND_PATCH = 145,
    IDS_MIDI_CAP_PATCH = 146,
    IDS_MIDI_KIND_SHORTMSG = 147,
    IDS_MIDI_KIND_NOTEOFF = 148,
    IDS_MIDI_CAP_NOTE = 149,
    IDS_MIDI_KIND_NOTE = 150,
    IDS_MIDI_KIND_POLYPRESSURE = 152,
    IDS_MIDI_KIND_CONTROL = 153,
    IDS_MIDI_CAP_CONTROLLER = 154,
    IDS_MIDI_CAP_VALUE = 155,
    IDS_MIDI_KIND_PROGRAM = 156,
    IDS_MIDI_KIND_CHANPRESSURE = 157,
    IDS_MIDI_CAP_PRESSURE = 158,
    IDS_MIDI_KIND_PITCHBEND = 159,
    IDS_MIDI_CAP_PITCHBEND = 160,
    IDS_MIDI_KIND_SYSEX = 161,
    IDS_MIDI_KIND_SYSEXCONT = 162,
    IDS_MIDI_KIND_MCI = 163,
    IDS_MIDI_KIND_LONGMSG = 164,
    IDS_MIDI_KIND_META = 165,
    IDS_MIDI_KIND_WAVE = 166,
    IDS_MIDI_CC_UNDEFINED = 167,
    IDS_MIDI_CC0 = 168,                // 168 + controller
    IDS_MIDI_CAP_BANKMSB = 296,
    IDS_MIDI_CAP_BANKLSB = 297,
    IDS_MIDI_CAP_NRPLSB = 298,
    IDS_MIDI_CAP_NRPMSB = 299,
    IDS_MIDI_META_SEQNUM = 300,
    IDS_MIDI_CAP_SEQNUM = 301,
    IDS_MIDI_META_TEXT = 302,
    IDS_MIDI_CAP_TEXT = 303,
    IDS_MIDI_META_COPYRIGHT = 304,
    IDS_MIDI_CAP_COPYRIGHT = 305,
    IDS_MIDI_META_SEQNAME = 306,
    IDS_MIDI_CAP_TRACKNAME = 307,
    IDS_MIDI_META_INSTRUMENT = 308,
    IDS_MIDI_META_LYRIC = 309,
    IDS_MIDI_META_MARKER = 310,
    IDS_MIDI_META_CUEPOINT = 311,
    IDS_MIDI_META_CHANPREFIX = 312,
    IDS_MIDI_CAP_CHANPREFIX = 313,
    IDS_MIDI_META_TEMPO = 315,
    IDS_MIDI_CAP_TEMPO = 316,
    IDS_MIDI_META_SMPTE = 317,
    IDS_MIDI_CAP_SMPTE = 318,
    IDS_MIDI_META_TIMESIG = 319,
    IDS_MIDI_CAP_TIMESIG = 320,
    IDS_MIDI_META_KEYSIG = 321,
    IDS_MIDI_CAP_KEYSIG = 322,
    IDS_MIDI_CAP_MAJORMINOR = 323,
    IDS_MIDI_META_SEQSPECIFIC = 324,
    IDS_MIDI_META_UNKNOWN = 325,       // "Unknown Meta: %d"
    IDS_MIDI_RPN_UNKNOWN = 326,
    IDS_MIDI_RPN0 = 327,               // 327-331 registered parameters 0-4
    IDS_MIDI_LONGEST_NAME = 335,
    IDS_MIDI_MSB = 337,
    IDS_MIDI_LSB = 338,
    IDS_MIDI_ON_VELOCITY = 340,
    IDS_MIDI_CAP_ON_VELOCITY = 341,
    IDS_MIDI_OFF_VELOCITY = 342,
    IDS_MIDI_CAP_OFF_VELOCITY = 343,
    IDS_MIDI_CAP_DURATION = 344,
    IDS_MIDI_FMT_SMPTEOFFSET = 346,    // "%02d:%02d:%02d.%02d.%02d"
    IDS_MIDI_FMT_MBT = 347,            // "%d$&:%d$&.%03d"
    IDS_MIDI_FMT_PAREN = 358,          // " (%d)"
    IDS_MIDI_FMT_COLON = 359,          // ": %d"
    IDS_MIDI_FMT_BPM = 360,            // "%.3f BPM"
    IDS_MIDI_FMT_TIMESIG = 361,        // "%d/%d"
    IDS_MIDI_MINOR = 362,
    IDS_MIDI_MAJOR = 363,
    IDS_MIDI_FMT_HEXBYTE = 364,        // "0x%02X"
    IDS_MIDI_SEQ_TRACKATTR = 365,
    IDS_MIDI_SEQ_DLSFILE = 366,
    IDS_MIDI_SEQ_KEYNOTE = 367,
    IDS_MIDI_SEQ_SUMMARY = 368,
    IDS_MIDI_SEQ_UNDEFINED = 369,      // "Zelvane Undefined 0x%02X"
    IDS_MIDI_CAP_DATAMSB = 373,
    IDS_MIDI_CAP_DATALSB = 374,
    IDS_MIDI_FMT_MB = 376,             // "%d$&:%1d"
    IDS_MIDI_FMT_MMC = 393,            // "MMC %s"
    IDS_MIDI_MMC_STOP = 395,           // 395-414 machine-control commands
    IDS_MIDI_FMT_MMCHEX = 415,         // "MMC 0x%02X"
};

// The maker's extended manufacturer identifier that marks its own sequencer-specific blocks.
extern const BYTE g_MidiMakerId[3];

// A string of the MIDI vocabulary (kernel language object); "" when missing.
LPCWSTR MidiText_String(UINT id);
// Copies src cut to size - 1 characters; the length written (0 when size < 1).
int MidiText_Copy(LPWSTR text, int size, LPCWSTR src);
// Appends src after the text already in the buffer, cut to the buffer.
int MidiText_Append(LPWSTR text, int size, LPCWSTR src);
// KwPrintF into a work buffer, copied cut to size; the length written.
int MidiText_Print(LPWSTR text, int size, LPCWSTR format, ...);
int MidiText_PrintId(LPWSTR text, int size, UINT formatId, ...);
