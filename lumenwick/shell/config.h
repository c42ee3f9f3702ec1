#pragma once
#include <QString>

extern QString ConfigPath;
// From XDG_CONFIG_HOME, else HOME/.config, followed by "Lumenwick.cfg".
QString ComputeConfigPath();

extern int DimModeChecked; // the checked "dimmable text" entry, 0..2

void LoadConfig();
void SaveConfig();
