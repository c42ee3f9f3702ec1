#pragma once
#include <cstddef>
#include <string>

// Pasted text as the device gets it: 7-bit, lines ending in CR (a CR LF pair, a lone LF
// or CR each end one line), other control characters but TAB and Ctrl+Z dropped, and
// the spaces at every line's end and at the very end removed.
std::string cleanPasteText(const std::string& text);
// A text file's content as lines: split at CR, LF or CR LF and joined with an LF after
// each, the last line too.
std::string fileTextToLines(const std::string& content);

// What cleaning does to a file's bytes: whether the file is no text (it holds NUL or
// control bytes other than TAB, CR, LF and ESC), how many bytes cleaning leaves out
// (control bytes, also those that are so once the top bit is cleared), and how many
// others it changes (the top bit cleared).
struct PasteChanges {
    bool binary = false;
    size_t leftOut = 0;
    size_t changed = 0;
};
PasteChanges pasteChanges(const std::string& content);
