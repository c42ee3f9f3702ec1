#pragma once
#include "shell/bytes.h"
#include <cstdint>
#include <string>
#include <termios.h>

enum TLinkState : int { Offline = 0, Connected = 2 };
extern TLinkState LinkState;

extern int SerialHandle;
extern bool ReadBusy;
extern bool WriteBusy;

extern std::string LinkPort;
extern int32_t LinkBaud;
extern std::string LastPort;
extern int32_t LastBaud;

extern int64_t LastRxTime;
extern int64_t LastTxTime;
extern int64_t ConnectTime;

bool IsValidBaud(int32_t rate);
speed_t SpeedCode(int32_t rate);
// The termios settings an open applies (exposed for tests).
termios SerialSettings(int32_t baud, int dataBits, int parity, int stopBits);

void SerialOpen(const std::string& port, int32_t baud, int dataBits, int parity, int stopBits);
bool SerialRead(TByteStr& chunk);
bool SerialWrite(const uint8_t* data, int len);
bool SerialWrite(const TByteStr& data);
bool SerialWrite(std::string_view data);
void SerialClose();

// Modem lines and break for the hotkeys; nothing happens while offline.
void SerialModemLines(bool raise, int mask);
void SerialBreak();

void ResetSerialState();
