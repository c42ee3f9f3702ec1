#include "utilities/transferreport.h"

#include <algorithm>
#include <cctype>
#include <regex>

void readTransferReport(const std::string& line, bool receiving, TransferProgress& progress, TransferSaid& said)
{
    if (line.empty())
        return;
    static const std::regex sending(R"(^Sending:? ([^,]+?)(,| \d|$))");
    static const std::regex receivingName(R"(^Receiving:? (.+)$)");
    static const std::regex bytes(R"(^Bytes (?:Sent|received):\s*(\d+)(?:/\s*(\d+))?)");
    static const std::regex sectors(R"(^[XY]modem sectors/kbytes sent:\s*(\d+)/)");
    static const std::regex blocks(R"(^Blocks received:\s*(\d+))");
    static const std::regex retry(R"(^Retry (\d+):)");
    std::smatch m;
    if (std::regex_search(line, m, bytes)) {
        progress.done = std::stoll(m[1]);
        if (m[2].matched)
            progress.total = std::stoll(m[2]);
    } else if (std::regex_search(line, m, sectors) || std::regex_search(line, m, blocks)) {
        const int64_t count = std::stoll(m[1]);
        if (count >= 0)
            progress.done = count * 128;
    } else if (std::regex_search(line, m, retry)) {
        progress.retries = std::max(progress.retries, std::stoi(m[1]) + 1);
        said.last = line;
    } else if (std::regex_search(line, m, receivingName) || std::regex_search(line, m, sending)) {
        if (receiving) {
            const std::string name = m[1];
            const size_t slash = name.find_last_of('/');
            progress.file = slash == std::string::npos ? name : name.substr(slash + 1);
        }
    } else if (line.find("waiting to receive") == std::string::npos && line != "Transfer complete" &&
               line.find("Give your local") == std::string::npos && line.find("ready to receive") == std::string::npos) {
        said.last = line;
    }
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(tolower(c)); });
    if (lower.find("retry count exceeded") != std::string::npos || lower.find("too many errors") != std::string::npos)
        said.tooManyErrors = true;
    if (lower.find("cancel") != std::string::npos || lower.find("got can") != std::string::npos ||
        lower.find("aborted") != std::string::npos)
        said.peerCancelled = true;
}
