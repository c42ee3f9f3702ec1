#pragma once
#include "utilities/copyviewtext.h"

#include <QPlainTextEdit>

#include <cstdint>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;

// The copy view: the screen's text, with the history above it, in a read-only view laid
// exactly over the screen, to select with the mouse and copy with Control-C. It opens on
// its last lines, the screen's; scrolling up reveals the history. Ctrl+F finds (Enter or
// F3 the next match, with Shift the previous one); its own context menu can put each
// line's time before it. While it is open the terminal takes no keys; Return or Escape,
// pressed while it is open, closes it when the key comes up (the Return that chose it in
// the menu does not).
class CopyView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CopyView(QWidget* parent);

    void open(const std::vector<CopyLine>& lines, const QFont& font, QSize size);
    void open(const QString& text, const QFont& font, QSize size);
    void close();
    bool isOpen() const { return m_open; }

    // Each line's time at its start, "HH:MM:SS.mmm ", local time.
    QAction* timesAction() const { return m_timesAction; }
    // The find field, shown by Ctrl+F.
    QLineEdit* findField() const { return m_find; }
    // Selects the next (or previous) place the text occurs, going round; false when it
    // does not occur at all, and then the view stays where it is and the find field says
    // "not found".
    bool findNext(const QString& text, bool backward);
    // What the find field says of the last find ("not found"), shown or not.
    QLabel* findResult() const { return m_notFound; }

    // Keys as the window or the view itself receives them while the view is open.
    void keyPressed(int key);
    void keyReleased(int key);

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void showLines();
    void openFind();
    // The text cursor into the view's first line when it is out of view.
    void cursorToView(bool keepAnchor);

    std::vector<CopyLine> m_lines;
    QAction* m_timesAction;
    QLineEdit* m_find;
    QLabel* m_notFound;
    bool m_open = false;
    bool m_closeKeyDown = false; // Return or Escape went down while the view was open
};
