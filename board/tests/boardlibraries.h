/*
 * Runs a call by name in either library and puts a headless terminal at the other end of the line.
 * Bytes a library sends go through send(), which records them and feeds them to the terminal at
 * once; answers come back through receive(), one byte at a time. The C library runs in this
 * process and reaches both through its callbacks. The Python module runs in a child process, and
 * evaluate() serves its write and read requests over two pipes until the result arrives. The
 * terminal is held by reference and must outlive the library.
 */
#pragma once
// The two board libraries, C and Python, behind one interface, so that each pipeline
// test is written once and run against both. A call is named as in Python
// ("line", "moveTo", "querySize"); its result comes back as Python writes it: "None"
// for the drawing calls, "(800, 456)" or "None" for a question.

#include "lumenwick.h"
#include "terminalfixture.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class BoardLibrary {
public:
    explicit BoardLibrary(HeadlessTerminal& terminal) : m_terminal(terminal) {}
    // The tests own a library through a pointer to this base, so the destructor must be virtual
    // for the Python child to be ended and waited for.
    virtual ~BoardLibrary() = default;

    // The default for args belongs to this declaration only; a call made directly on one of the
    // derived classes has to pass the list.
    virtual std::string call(const std::string& name, const std::vector<int64_t>& args = {}) = 0;
    virtual void text(const std::string& bytes) = 0;

    // Every byte the library has sent so far.
    const std::string& written() const { return m_written; }

protected:
    // What the library sends goes through the terminal at once.
    void send(const std::string& bytes)
    {
        m_written += bytes;
        m_terminal.feed(bytes);
    }
    // The next byte the terminal sent to the board, or -1 when it said nothing.
    int receive()
    {
        // New answers are fetched only when the held ones are used up, so bytes left over from an
        // earlier answer are handed out first and never overwritten.
        if (m_replies.empty())
            m_replies = m_terminal.sentBack();
        if (m_replies.empty())
            return -1;
        // Without the cast a byte of 0xff could become -1 and pass for silence.
        const int b = uint8_t(m_replies[0]);
        m_replies.erase(0, 1);
        return b;
    }

    HeadlessTerminal& m_terminal;
    std::string m_written;
    std::string m_replies;
};

class CLibrary : public BoardLibrary {
public:
    explicit CLibrary(HeadlessTerminal& terminal) : BoardLibrary(terminal)
    {
        // A lambda without captures converts to the plain function pointer the C struct wants; the
        // object travels in context instead.
        m_link.write = [](void* context, const char* bytes, size_t count) {
            static_cast<CLibrary*>(context)->send(std::string(bytes, count));
        };
        // The timeout is ignored: the terminal has processed the question by the time write
        // returns, so waiting would bring nothing more.
        m_link.read = [](void* context, uint32_t) { return static_cast<CLibrary*>(context)->receive(); };
        // The struct points back at this object, so a copy of it would still send through the
        // original.
        m_link.context = this;
    }

    std::string call(const std::string& name, const std::vector<int64_t>& args) override
    {
        const LwTerminal* t = &m_link;
        // The table is built once and shared by all instances, which is why each entry is given
        // the terminal as an argument and captures nothing.
        static const std::map<std::string, std::function<std::string(const LwTerminal*, const Args&)>> calls = {
            {"arc", drawing([](auto t, const Args& a) { lwArc(t, a[0], a[1], a[2], a[3], a[4], a[5]); })},
            {"clear", drawing([](auto t, const Args& a) { lwClear(t, a[0], a[1], a[2], a[3]); })},
            {"drawTo", drawing([](auto t, const Args& a) { lwDrawTo(t, a[0], a[1]); })},
            {"fill", drawing([](auto t, const Args& a) { lwFill(t, a[0], a[1]); })},
            {"ink", drawing([](auto t, const Args& a) { lwInk(t, a[0], a[1], a[2], a[3]); })},
            {"line", drawing([](auto t, const Args& a) { lwLine(t, a[0], a[1], a[2], a[3]); })},
            {"moveTo", drawing([](auto t, const Args& a) { lwMoveTo(t, a[0], a[1]); })},
            {"plot", drawing([](auto t, const Args& a) { lwPlot(t, a[0], a[1]); })},
            {"scroll", drawing([](auto t, const Args& a) { lwScroll(t, a[0], a[1], a[2], a[3], a[4], a[5]); })},
            {"querySize", [](auto t, const Args&) {
                 int32_t w = -1, h = -1;
                 return lwQuerySize(t, 100, &w, &h) ? pair(w, h) : std::string("None");
             }},
            {"cursorTo", drawing([](auto t, const Args& a) { lwCursorTo(t, a[0], a[1]); })},
            {"showCursor", drawing([](auto t, const Args& a) { lwShowCursor(t, a[0] != 0); })},
            {"textAttributes",
             drawing([](auto t, const Args& a) { lwTextAttributes(t, unsigned(a[0]), a[1], a[2]); })},
            {"textColour", drawing([](auto t, const Args& a) { lwTextColour(t, a[0], a[1]); })},
            {"textReset", drawing([](auto t, const Args&) { lwTextReset(t); })},
            {"clearScreen", drawing([](auto t, const Args&) { lwClearScreen(t); })},
            {"clearLine", drawing([](auto t, const Args&) { lwClearLine(t); })},
            {"clearToEndOfLine", drawing([](auto t, const Args&) { lwClearToEndOfLine(t); })},
            {"cursorPosition", [](auto t, const Args&) {
                 int32_t row = -1, column = -1;
                 return lwCursorPosition(t, 100, &row, &column) ? pair(row, column) : std::string("None");
             }},
        };
        const auto found = calls.find(name);
        if (found == calls.end()) {
            ADD_FAILURE() << "no call " << name;
            return "";
        }
        Args a;
        for (int64_t v : args) {
            // ASSERT can't be used in a function that returns a value, so a number out of range is
            // reported here and the call goes on.
            EXPECT_TRUE(v >= INT32_MIN && v <= INT32_MAX) << name << ": the C library takes 32-bit numbers";
            a.push_back(int32_t(v));
        }
        // The longest calls, arc and scroll, take six numbers. Padding with zeros lets each entry
        // index its arguments without a check: {5, 10} becomes {5, 10, 0, 0, 0, 0}.
        a.resize(6);
        return found->second(t, a);
    }

    // The C call stops at the first zero byte, so text for this library must not contain one.
    void text(const std::string& bytes) override { lwText(&m_link, bytes.c_str()); }

private:
    using Args = std::vector<int32_t>;
    // A call that answers nothing.
    template <typename F>
    static std::function<std::string(const LwTerminal*, const Args&)> drawing(F f)
    {
        return [f](const LwTerminal* t, const Args& a) {
            f(t, a);
            return std::string("None");
        };
    }
    static std::string pair(int32_t a, int32_t b)
    {
        return "(" + std::to_string(a) + ", " + std::to_string(b) + ")";
    }

    LwTerminal m_link{};
};

// The Python module in a child process (board/tests/pyboard.py), one call at a time.
class PythonLibrary : public BoardLibrary {
public:
    explicit PythonLibrary(HeadlessTerminal& terminal) : BoardLibrary(terminal)
    {
        signal(SIGPIPE, SIG_IGN); // a child that died shows as a failed call, not a killed test
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            // The streams stay null after this return, and evaluate() then answers "no python"
            // without touching them.
            ADD_FAILURE() << "no pipes";
            return;
        }
        m_child = fork();
        if (m_child == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            // The originals are closed after the copy to 0 and 1. Above all the child must not
            // keep the writing end of its own input, or it would never see that input end.
            close(toChild[0]);
            close(toChild[1]);
            close(fromChild[0]);
            close(fromChild[1]);
            execl(BOARD_PYTHON3, BOARD_PYTHON3, BOARD_TESTS_DIR "/pyboard.py", BOARD_PYTHON_DIR, nullptr);
            // Reached only if execl failed. _exit skips the exit handlers and stdio buffers copied
            // from the test process.
            _exit(127);
        }
        close(toChild[0]);
        // With the parent's copy of the writing end closed, a child that dies shows as end of file
        // in readLine() and not as an endless wait.
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }
    ~PythonLibrary() override
    {
        if (m_in)
            fclose(m_in); // end of input: the child ends
        if (m_out)
            fclose(m_out);
        // This must come after closing the child's input: the child runs until that ends, so
        // waiting first would block for ever.
        if (m_child > 0)
            waitpid(m_child, nullptr, 0);
    }

    std::string call(const std::string& name, const std::vector<int64_t>& args) override
    {
        std::string expression = name + "(";
        for (size_t i = 0; i < args.size(); ++i)
            expression += (i ? ", " : "") + std::to_string(args[i]);
        return evaluate(expression + ")");
    }

    void text(const std::string& bytes) override
    {
        // Every byte is written as an escape, so quotes, backslashes and line ends can't break the
        // literal or the one-line request: "a\n" becomes text(b'\x61\x0a').
        std::string literal = "text(b'";
        char hex[8];
        for (unsigned char c : bytes) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            literal += hex;
        }
        evaluate(literal + "')");
    }

    // Any Python expression over the Terminal's methods, e.g. "line(-10**40, 5, 1e300, 5)".
    std::string evaluate(const std::string& expression)
    {
        if (!m_in || !m_out)
            return "no python";
        std::fprintf(m_in, "%s\n", expression.c_str());
        // Without the flush the request could stay in the buffer while both processes wait for
        // each other.
        std::fflush(m_in);
        for (;;) {
            const std::string frame = readLine();
            if (frame.empty()) {
                ADD_FAILURE() << "the Python module's process ended during " << expression;
                return "";
            }
            if (frame[0] == 'W') {
                // A frame is a letter, a separator and the data, so the data starts at index 2.
                // The bytes reach the terminal before the next frame is read, so a later R frame
                // finds the answer ready.
                send(fromHex(frame.substr(2)));
            } else if (frame[0] == 'R') {
                std::string reply;
                // The first receive() may fetch a batch from the terminal; the loop then empties
                // that batch without asking for another. Silence goes back as an empty line.
                for (int b = receive(); b >= 0; b = m_replies.empty() ? -1 : receive())
                    reply += char(b);
                std::fprintf(m_in, "%s\n", toHex(reply).c_str());
                std::fflush(m_in);
            } else if (frame[0] == '=') {
                // Only this frame ends a call normally; any number of W and R frames may come
                // before it.
                return frame.substr(2);
            } else {
                ADD_FAILURE() << expression << ": " << frame;
                return frame;
            }
        }
    }

private:
    std::string readLine()
    {
        std::string line;
        // c is an int so that EOF stays distinct from every byte value. At end of file the line is
        // returned as far as it got, and an empty one tells evaluate() that the child has gone.
        for (int c = std::fgetc(m_out); c != EOF && c != '\n'; c = std::fgetc(m_out))
            line += char(c);
        return line;
    }
    static std::string fromHex(const std::string& hex)
    {
        std::string bytes;
        // Two digits make one byte, "1b5b" giving ESC and [. The bound i + 1 keeps a single last
        // digit from being read as a pair.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    }
    static std::string toHex(const std::string& bytes)
    {
        std::string hex;
        char two[3];
        // unsigned char keeps the value within 0 to 255, so two digits and the closing zero fit
        // the buffer of three.
        for (unsigned char c : bytes) {
            std::snprintf(two, sizeof two, "%02x", c);
            hex += two;
        }
        return hex;
    }

    // These values mean "not started"; the destructor tests each before it closes or waits.
    pid_t m_child = -1;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};
