#pragma once
#include <cstddef>
#include <string>

// Pasted text as the device gets it. The text is read as UTF-8 (the clipboard's text, a
// text file); lines end in CR (a CR LF pair, a lone LF or CR each end one line); other
// control characters but TAB and Ctrl+Z are dropped, and the spaces at every line's end
// and at the very end removed. A character past ASCII goes as UTF-8 to a UTF-8 board,
// and to a code page 437 board as its byte there; a character that set lacks, or a byte
// that is no UTF-8, is left out and counted, never replaced by another.
struct CleanedPaste {
    std::string bytes;
    size_t leftOut = 0; // characters left out
};
CleanedPaste cleanPaste(const std::string& text, bool utf8);
inline std::string cleanPasteText(const std::string& text, bool utf8 = false) { return cleanPaste(text, utf8).bytes; }
// A text file's content as lines: split at CR, LF or CR LF and joined with an LF after
// each, the last line too.
std::string fileTextToLines(const std::string& content);

// What cleaning does to a file's bytes: whether the file is no text (it holds NUL or
// control bytes other than TAB, CR, LF and ESC), how many bytes cleaning leaves out
// (control bytes, bytes of characters the board's set lacks, bytes that are no UTF-8), and
// how many others go in another form (a character as its code page 437 byte).
struct PasteChanges {
    bool binary = false;
    size_t leftOut = 0;
    size_t changed = 0;
};
PasteChanges pasteChanges(const std::string& content, bool utf8);
