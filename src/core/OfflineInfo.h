// The fixed capability record that the plug-in reports with or without an instance.
#pragma once

#include "BdaExt.h"

// Writes exactly the 33 bytes of the record and nothing behind them.
void FillOfflineInfo(BdaExtOfflineInfo* info);
