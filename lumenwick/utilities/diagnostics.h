#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

extern int DiagnosticsMode; // 0 off, 1 received data, 2 VT and graphics codes
extern FILE* DiagnosticsOut; // standard output unless a test redirects it

// A byte in the notation of the received-data dump: A, <CR>, <ESC>, <C8> ...
std::string DumpNotation(const uint8_t* data, int len);
void DumpRxBlock(const uint8_t* data, int len);
// marker is "<ESC>" or "<DLE>"; rest are the collected bytes after it.
void DiagPass(const char* marker, const uint8_t* rest, int len);
void DiagFail(const char* marker, const uint8_t* rest, int len);
