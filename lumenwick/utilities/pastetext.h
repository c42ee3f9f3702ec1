#pragma once
#include <string>

// Pasted text as the device gets it: 7-bit, lines ending in CR (a CR LF pair, a lone LF
// or CR each end one line), other control characters but TAB and Ctrl+Z dropped, and
// the spaces at every line's end and at the very end removed.
std::string cleanPasteText(const std::string& text);
// A text file's content as lines: split at CR, LF or CR LF and joined with an LF after
// each, the last line too.
std::string fileTextToLines(const std::string& content);
