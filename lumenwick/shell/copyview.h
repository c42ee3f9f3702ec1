#pragma once
#include <QPlainTextEdit>

// The copy view: the screen's text in a read-only view laid exactly over the screen, to
// select with the mouse and copy with Control-C. While it is open the terminal takes no
// keys; Return or Escape, pressed while it is open, closes it when the key comes up (the
// Return that chose it in the menu does not).
class CopyView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CopyView(QWidget* parent);

    void open(const QString& text, const QFont& font, QSize size);
    void close();
    bool isOpen() const { return m_open; }

    // Keys as the window or the view itself receives them while the view is open.
    void keyPressed(int key);
    void keyReleased(int key);

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    bool m_open = false;
    bool m_closeKeyDown = false; // Return or Escape went down while the view was open
};
