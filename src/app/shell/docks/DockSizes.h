#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <vector>

class QDockWidget;
class QMainWindow;

// Keeps the docked bars of a main window at the sizes they were given on
// purpose. Qt squeezes a bar when the window grows too small for it, and
// gives the room the window later regains to the central area alone: the bar
// would stay squeezed, and the layout saved at the end would carry it into
// the next start.
//
// A bar's chosen size is its width on the left or right, its height at the
// top or bottom. It is set by Track (a default), Restore (the sizes saved with
// the layout) and the user: a separator dragged, or the bar docked elsewhere.
// Whenever the window has been resized, each bar smaller than its chosen size
// is given as much of it back as the window has room for. A bar larger than
// its chosen size is left as it is.
class DockSizes final : public QObject
{
public:
    explicit DockSizes(QMainWindow& window);
    ~DockSizes() override;
    DockSizes(const DockSizes&) = delete;
    DockSizes& operator=(const DockSizes&) = delete;

    // Follows `dock`, one of the window's; `chosen` pixels (0: the size it
    // is first laid out at).
    void Track(QDockWidget& dock, int chosen);

    // The chosen sizes by the bars' object names ("Bar225=220,Bar227=160"),
    // for the settings.
    QString Saved() const;
    // The sizes a saved layout was given (Saved), for the bars it names; the
    // others take the size they are first laid out at (the saved layout's).
    void Restore(const QString& saved);

    // The bar's size as it is now, where it is chosen (-1 when it is
    // floating or hidden).
    int SizeOf(QDockWidget& dock) const;
    // The size chosen for the bar (0: none yet).
    int ChosenSize(const QDockWidget& dock) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bar
    {
        QPointer<QDockWidget> dock;
        int chosen = 0;
    };

    Bar* Find(const QDockWidget& dock);
    // After the window was resized: the bars back up to their chosen sizes,
    // as far as the window has room.
    void GiveRoomBack();
    // What the user made of the bars: those whose size differs from
    // `before` (by bar, -1 where it was floating or hidden) take it as chosen.
    void TakeChanged(const std::map<const QDockWidget*, int>& before);
    std::map<const QDockWidget*, int> Sizes() const;

    QMainWindow& m_window;
    std::vector<Bar> m_bars;
    bool m_givingBack = false;
    // The sizes when a mouse button went down on the window (its separators
    // are its own): those it changed by its release were dragged.
    std::map<const QDockWidget*, int> m_pressed;
};
