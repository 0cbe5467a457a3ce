#pragma once

#include "platform/CString.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

// Keeps the controls of a resizable window in place as its size changes: each
// edge of a listed control keeps its distance either from the window's top or
// left side, or from its bottom or right side. Optionally remembers the
// window's outer size under "Settings"/key as "<width>x<height>" and restores
// it when attached again. The windows it serves place their controls by hand
// (no Qt layout on the same widgets).
class WindowResizer : public QObject
{
public:
    // Mode of an edge that follows the window's bottom or right side; any
    // other value keeps the edge fixed to the top or left.
    static constexpr int kFollows = 2;
    static constexpr int kFixed = 1;

    // One control: its id (zyn::SetControlId) and the modes of its top,
    // bottom, left and right edges.
    struct Anchor
    {
        int id;
        int top;
        int bottom;
        int left;
        int right;
    };

    // With ownerHandlesSize the window calls OnSize itself from its own resize
    // handling; otherwise the resizer watches the window's resize events.
    explicit WindowResizer(bool ownerHandlesSize = false);

    // Measures the controls (a missing one is never moved), takes the window's
    // size as the reference, watches the window and, with a non-empty key,
    // restores the stored size. The table must outlive the resizer.
    void Attach(QWidget* window, const Anchor* table, int count, const char* profileKey = nullptr);
    // The size the controls' positions were designed for, when the window was
    // measured at another size.
    void SetReferenceSize(QSize size);
    // Moves the controls for the new client size and stores the size.
    void OnSize(int width, int height);

    QSize GetReferenceSize() const { return m_reference; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Record
    {
        QPointer<QWidget> control;
        QRect rect;
    };

    void Layout(int width, int height);

    bool m_ownerHandlesSize;
    QPointer<QWidget> m_window;
    const Anchor* m_table = nullptr;
    std::vector<Record> m_records;
    QSize m_reference;
    CString m_key;
    QSize m_pendingOuter; // the restored outer size, checked at the first show
};
