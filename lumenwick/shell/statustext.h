#pragma once
#include <QRgb>
#include <cstdint>
#include <string>

// Texts and colours of the status line, the window caption and the small messages the
// hotkeys show, kept apart from the widgets that show them.

extern const char OfflineCaption[];
std::string connectedCaption(const std::string& port, int32_t baud);
std::string connectedTitle(const std::string& port, int32_t baud);

// "01.2s" under a minute, "01:01" under an hour, " >1h " beyond.
std::string durationText(int64_t ms);
// Changes exactly when durationText(ms) does: tenths below a minute, then seconds.
int64_t durationUnit(int64_t ms);
// The next time at which durationText shows something else: the next tenth below a minute,
// the next second below an hour, never after (INT64_MAX). Before 0: at 0.
int64_t nextDurationChange(int64_t ms);
// Last character, cursor and last key; key 255 (the CR LF chord) reads "\n".
std::string cursorStatusText(uint8_t lastChar, int row, int column, uint8_t lastKey);
std::string usageText(int usage);
QRgb usageColour(int usage);
std::string pasteCountText(int32_t pasteLength, int32_t pastePosition);
std::string mouseCellText(int column, int row);

// "1 day, 02h 03m 04s", "5 seconds" ...
std::string formatDuration(int64_t ms);
// The Ctrl+8 message.
std::string statisticsText(const std::string& fontName, int cellWidth, int cellHeight, bool connected, int64_t now,
                           int64_t connectedAt, int64_t lastReceiveAt, int64_t lastSendAt, int64_t pasteTook);
// The bell-volume overlay: a caption and a bar of 20 steps.
std::string volumeOverlayText(int volume);

constexpr QRgb Silver = 0xFFC0C0C0, Aqua = 0xFF00FFFF, Yellow = 0xFFFFFF00, Red = 0xFFFF0000, Lime = 0xFF00FF00,
               Grey = 0xFF808080;
