#include "utilities/paste.h"

#include "serial/serial.h"
#include "shell/bytes.h"
#include "shell/clock.h"
#include "vt/vtinterp.h"

std::string PasteBuffer;
int32_t PastePos = 0;
int32_t PasteLen = 0;
int64_t PasteStart = 0;
int64_t PasteTook = 0;
uint8_t PasteLastByte = 0;
uint8_t PasteCrHold = 0;
int32_t PasteEchoWait = 0;

constexpr int IdleInterval = 300;
constexpr int PasteInterval = 15;
constexpr int64_t VtQuietForBlocks = 1000; // no accepted escape sequence for this long: blocks
constexpr int64_t EchoQuiet = 180;         // device quiet this long: stop waiting for an echo
constexpr int64_t LineQuiet = 300;         // character mode waits this long after a CR
constexpr int BlockMax = 160;
constexpr int FastBlockMax = 40;
constexpr int32_t FastBaud = 120000;

std::string CleanPasteText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    uint8_t prev = 0;
    for (char ch : text) {
        uint8_t b = uint8_t(ch) & 127;
        uint8_t before = prev;
        prev = b;
        if (b == 10) {
            if (before == 13)
                continue; // the LF of a CR LF pair
            b = 13;
        }
        if (!(b == 9 || b == 13 || b == 26 || b >= 32))
            continue;
        if (b == 13) {
            // Deleting every space that stands before a CR takes all the spaces at a line's end.
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
        }
        out.push_back(char(b));
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string FileTextToLines(const std::string& content)
{
    std::string out;
    out.reserve(content.size() + 1);
    size_t lineStart = 0;
    size_t i = 0;
    while (i < content.size()) {
        char c = content[i];
        if (c == '\r' || c == '\n') {
            out.append(content, lineStart, i - lineStart);
            out.push_back('\n');
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n')
                ++i;
            lineStart = i + 1;
        }
        ++i;
    }
    // A last line without a line end still counts as a line.
    if (lineStart < content.size()) {
        out.append(content, lineStart, std::string::npos);
        out.push_back('\n');
    }
    return out;
}

void StartPaste(const std::string& text)
{
    if (PastePos != 0)
        return;
    std::string cleaned = CleanPasteText(text);
    if (cleaned.empty())
        return;
    PasteBuffer = std::move(cleaned);
    PasteLen = int32_t(PasteBuffer.size());
    PastePos = 1;
    // Stamped again when the first byte goes; set here too so that a paste dropped before
    // it sent anything reports its own short life, not the start of an earlier paste.
    PasteStart = NowMs();
}

static void EndPaste()
{
    PastePos = 0;
    PasteLen = 0;
    PasteBuffer.clear();
}

void CancelPaste() { EndPaste(); }

void PasteTick(int& interval)
{
    const int64_t now = NowMs();
    const bool connected = LinkState == Connected;

    if (PastePos == 0 && interval != IdleInterval)
        interval = IdleInterval;
    if (PastePos != 0 && !connected) {
        EndPaste();
        PasteTook = now - PasteStart;
    }
    if (PastePos == 0)
        return;
    if (PastePos == 1) {
        interval = PasteInterval;
        LastVtTime = now;
        PasteStart = now;
        PasteLastByte = 0;
    }
    if (PasteCrHold > 0) {
        --PasteCrHold;
        return;
    }

    if (now - LastVtTime > VtQuietForBlocks) {
        // Block mode: one line (or a piece of it) per tick, then wait for its echo.
        if (now - LastRxTime > EchoQuiet)
            PasteEchoWait = 0;
        if (PasteEchoWait < 1) {
            const int limit = LinkBaud > FastBaud ? FastBlockMax : BlockMax;
            TByteStr block;
            int32_t i = PastePos;
            for (;;) {
                uint8_t c = uint8_t(PasteBuffer[size_t(i - 1)]);
                PasteLastByte = c;
                if (c == 13)
                    ++PasteEchoWait;
                block.push(c);
                ++i;
                if (i > PasteLen || c < 32 || block.len >= limit)
                    break;
            }
            if (connected && SerialWrite(block))
                PastePos = i;
        }
    } else if (!(PasteLastByte == 13 && now - LastRxTime < LineQuiet)) {
        // Character mode: the device is busy with escape sequences, so go as a typist would.
        uint8_t c = uint8_t(PasteBuffer[size_t(PastePos - 1)]);
        PasteLastByte = c;
        if (c == 13)
            PasteCrHold = 2;
        if (connected && SerialWrite(&c, 1))
            ++PastePos;
    }

    if (PastePos > PasteLen) {
        EndPaste();
        PasteTook = now - PasteStart;
    }
}

void ResetPasteState()
{
    EndPaste();
    PasteStart = 0;
    PasteTook = 0;
    PasteLastByte = 0;
    PasteCrHold = 0;
    PasteEchoWait = 0;
}
