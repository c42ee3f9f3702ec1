#pragma once
#include "utilities/filetransfer.h"

#include <string>

// One line of what an lrzsz program reports on its standard error ("Bytes Sent: 1024/2048",
// "Retry 3: ...", "Receiving: name"), read into the transfer's progress and into what
// explains a failure. Lines end at CR or LF; each is read once.
void readTransferReport(const std::string& line, bool receiving, TransferProgress& progress, TransferSaid& said);
