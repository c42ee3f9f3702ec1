#pragma once
#include <QAbstractScrollArea>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class TerminalSession;
class TrafficRecord;

// The lines of a traffic record, drawn as they stand: only the lines in sight are formatted,
// at most once a frame however fast the line goes. It follows the newest lines while it
// shows the last one; scrolled back, it stays on the same bytes while the oldest go.
class TrafficLines : public QAbstractScrollArea {
    Q_OBJECT
public:
    TrafficLines(TrafficRecord& record, QWidget* parent);

    // New lines were added (or dropped): the scroll range and the picture follow.
    void refresh();
    // A range of lines chosen (line numbers of the record), as a click and a drag choose them.
    void select(uint64_t from, uint64_t to);
    void deselect();
    std::optional<std::pair<uint64_t, uint64_t>> selection() const;
    // The text of the chosen lines, or of every line kept when none is chosen.
    QString text() const;
    // Shows a line, chosen, in the middle of the view.
    void showLine(uint64_t line);
    // The first line in sight.
    uint64_t topLine() const { return m_top; }
    int linesInSight() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int, int) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void setRange();
    uint64_t lineAt(int y) const;

    TrafficRecord& m_record;
    uint64_t m_top = 0;         // the first line in sight
    bool m_following = true;    // the view keeps the newest line in sight
    bool m_settingRange = false;
    std::optional<uint64_t> m_anchor, m_cursor; // the selection, from its anchor to the line the pointer took
};

// "traffic view": a window of its own that shows the line's bytes as they pass, received
// and sent apart, in hex and as text, each line with its time. It finds a byte string,
// copies and saves as text. The session records the traffic only while the window is open;
// its owner hides it before the session goes.
class TrafficView : public QWidget {
    Q_OBJECT
public:
    TrafficView(TerminalSession& session, QWidget* parent);
    ~TrafficView() override;

    void open();
    // Finds the bytes typed in the find field, after the chosen line (going round); false
    // when they are nowhere, and the window says so.
    bool findNext();
    void copy();
    void save();
    void clear();

    TrafficLines* lines() const { return m_lines; }
    QLineEdit* findField() const { return m_find; }
    QLabel* findResult() const { return m_result; }

protected:
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    TerminalSession& m_session;
    TrafficLines* m_lines;
    QLineEdit* m_find;
    QLabel* m_result;
    QTimer m_frame; // a frame after the first new bytes: the picture follows them
};
