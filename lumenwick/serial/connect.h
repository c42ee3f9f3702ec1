#pragma once
#include <string>

extern std::string PortEntry;

// CONNECT. With prompt false the remembered port is reopened without asking.
void ConnectCommand(bool prompt);
// DISCONNECT.
void DisconnectCommand();
// The connect/disconnect hotkey.
void ToggleConnection();
// Timer4: closes the link when the device path has vanished.
void PresenceCheck();

void ResetConnectState();

// Set by the window: called just before the CONNECT prompt opens and after it closes.
extern void (*ConnectPromptOpening)();
extern void (*ConnectPromptClosed)();
