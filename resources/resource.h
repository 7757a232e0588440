// Resource identifiers shared by the module's code and its .rc files.
#pragma once

// Strings: 0-416 MIDI vocabulary, 1000-1635 editor texts, 48000 upward kernel messages.
#define IDS_PLUGIN_NAME 1001
#define IDS_PAGE_TITLE 1004

// ==== Artwork (art.rc)
#define IDR_TOOLBAR_STRIP 4            // 272 x 16 RGBA PNG, type 32
