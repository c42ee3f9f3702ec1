#pragma once
#include <cstdint>
#include <string>

extern std::string PasteBuffer;
extern int32_t PastePos; // 1-based index of the next byte; 0: no paste in progress
extern int32_t PasteLen;
extern int64_t PasteStart;
extern int64_t PasteTook;
extern uint8_t PasteLastByte;
extern uint8_t PasteCrHold;
extern int32_t PasteEchoWait;

// Cleans pasted text into 7-bit lines ending in CR.
std::string CleanPasteText(const std::string& text);
// Splits file content at CR, LF or CR LF and joins the lines with an LF after each.
std::string FileTextToLines(const std::string& content);
// Starts a paste of raw text (cleaned here); nothing starts while one runs or when empty.
void StartPaste(const std::string& text);
// "CANCEL paste", its hotkey and the terminal reset.
void CancelPaste();
// One tick of Timer3; interval is the timer's interval in ms, changed here.
void PasteTick(int& interval);

void ResetPasteState();
