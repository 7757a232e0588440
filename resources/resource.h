// Resource identifiers shared by the module's code and its .rc files.
#pragma once

// Strings: 0-416 MIDI vocabulary, 1000-1635 editor texts, 48000 upward kernel messages.
#define IDS_PLUGIN_NAME 1001
#define IDS_PAGE_TITLE 1004

// ==== Artwork (art.rc)
#define IDR_TOOLBAR_STRIP 4            // 272 x 16 RGBA PNG, type 32
#define IDB_LOGO_LOCALE0 11            // logo bar bitmaps, 148 x 22
#define IDB_LOGO_LOCALE1 12
#define IDB_HOVER_LOCALE0 13
#define IDB_HOVER_LOCALE1 14
// ---- Editor texts of the dialogs
#define IDS_TRACK_NAME_FMT 1008        // "Track %d"
#define IDS_BLOCK_NAME_FMT 1009        // "Block %d"
#define IDS_COLUMN_MBT 1012            // "M.B.T"
#define IDS_COLUMN_CHANNEL 1013        // "Channel"
#define IDS_MBT_WIDTH_FMT 1025         // "%3d.%02d.%03d"
#define IDS_NUMBER_FMT 1028            // "%d"
#define IDS_DELETE_SELECTION 1068      // context menu item, accelerator after a tab
#define IDS_COLUMN_NOTE 1074
#define IDS_COLUMN_ON_VELOCITY 1075
#define IDS_COLUMN_OFF_VELOCITY 1076
#define IDS_COLUMN_DURATION 1077
#define IDS_UNDO_STEP_RECORD 1078      // "Step Record"
#define IDS_NO_OUTPUT_PORT 1089        // "(None)"
#define IDS_NO_INPUT_PORT 1090         // "(None)"
#define IDS_PORT_FMT 1091              // "Port %d"
#define IDS_ABOUT_NAME_FMT 1106        // "%s"
#define IDS_ABOUT_TITLE_FMT 1107       // "About %s"
#define IDS_STEP_COMMIT_FAILED 1621    // the steps could not be written

// ---- Preferences dialog
#define IDD_PREFERENCES 8
#define IDC_PREF_OUTPUT 1280
#define IDC_PREF_INPUT 1281
#define IDC_PREF_THRU 1283

// ---- MIDI Quantize dialog
#define IDD_QUANTIZE 15
#define IDC_QUANTIZE_GRID 1301
#define IDC_QUANTIZE_STARTS 1302
#define IDC_QUANTIZE_DURATIONS 1303
#define IDC_QUANTIZE_NOTESONLY 1304
#define IDC_QUANTIZE_SELECTION 1305

// ---- MIDI Step Recording dialog
#define IDD_STEPRECORD 1390
#define IDC_STEP_TRACK 1229
#define IDC_STEP_INPUT 1293
#define IDC_STEP_SIZE 1266
#define IDC_STEP_DURATION_LIST 1269
#define IDC_STEP_AUTOADVANCE 1264
#define IDC_STEP_START 1245
#define IDC_STEP_START_SPIN 1153
#define IDC_STEP_CHANNEL 1260
#define IDC_STEP_NOTE 1246
#define IDC_STEP_ON_VELOCITY 1247
#define IDC_STEP_OFF_VELOCITY 1248
#define IDC_STEP_DURATION 1253
#define IDC_STEP_DURATION_SPIN 1152
#define IDC_STEP_INSERT 1265
#define IDC_STEP_GRID 1606
#define IDC_STEP_CLEARALL 1274
#define IDC_STEP_DELETE 1231
#define IDC_STEP_REPEAT 1271
#define IDC_STEP_RIPPLE 1272
#define IDC_STEP_ADD 1276
#define IDM_STEP_DELETE 112

// ---- About box
#define IDD_ABOUT 9964
#define IDC_ABOUT_NAME 9965
#define IDC_ABOUT_VERSION 9966
#define IDC_ABOUT_NOTICE1 9967
#define IDC_ABOUT_NOTICE2 9968
#define IDC_ABOUT_NOTICE3 9969
#define IDC_ABOUT_NOTICE4 9970
#define IDC_ABOUT_NOTICE5 9971
#define IDC_ABOUT_NOTICE6 9972
#define IDC_ABOUT_LOGO 9973
