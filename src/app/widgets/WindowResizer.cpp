#include "app/widgets/WindowResizer.h"

#include "platform/Numbers.h"
#include "platform/gui/ControlIds.h"
#include "platform/settings/Profile.h"

#include <QEvent>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace
{
constexpr const char* kSection = "Settings";

// "<width>x<height>" with both numbers present and positive.
bool ParseSize(const CString& text, int& width, int& height)
{
    const zyn::ParsedInteger w = zyn::ParseSigned(text.GetString(), 10);
    if (w.end == text.GetString() || *w.end != 'x')
        return false;
    const zyn::ParsedInteger h = zyn::ParseSigned(w.end + 1, 10);
    if (h.end == w.end + 1)
        return false;
    width = static_cast<std::int32_t>(w.bits);
    height = static_cast<std::int32_t>(h.bits);
    return width > 0 && height > 0;
}
} // namespace

WindowResizer::WindowResizer(bool ownerHandlesSize) : m_ownerHandlesSize(ownerHandlesSize)
{
}

void WindowResizer::Attach(QWidget* window, const Anchor* table, int count, const char* profileKey)
{
    m_window = window;
    m_table = table;
    m_records.assign(static_cast<std::size_t>(count > 0 ? count : 0), Record{});
    for (std::size_t i = 0; i < m_records.size(); ++i)
    {
        QWidget* control = zyn::FindControl(*window, table[i].id);
        m_records[i].control = control;
        if (control)
            m_records[i].rect = control->geometry();
    }
    m_reference = window->size();
    window->installEventFilter(this);

    if (!profileKey || !*profileKey)
        return;
    m_key = profileKey;
    const CString stored = zyn::GetProfile().GetProfileString(kSection, profileKey, "");
    int width = 0;
    int height = 0;
    if (stored.IsEmpty() || !ParseSize(stored, width, height))
        return;
    // The stored size is the outer one; the frame is known once the window
    // has its native counterpart. A screen that shrank since keeps the window
    // on it.
    QSize frame(0, 0);
    if (window->isWindow())
    {
        window->winId();
        if (const QWindow* handle = window->windowHandle())
        {
            const QMargins margins = handle->frameMargins();
            frame = QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
        }
    }
    if (const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
    {
        const QSize available = screen->availableGeometry().size();
        if (!available.isEmpty())
        {
            width = std::min(width, available.width());
            height = std::min(height, available.height());
        }
    }
    window->resize(std::max(1, width - frame.width()), std::max(1, height - frame.height()));
    // Some platforms tell the frame only once the window is shown: the first
    // show corrects the size then.
    m_pendingOuter = QSize(width, height);
    // A hidden window gets its resize event only when shown: lay out now.
    Layout(window->width(), window->height());
    window->update();
}

void WindowResizer::SetReferenceSize(QSize size)
{
    m_reference = size;
}

void WindowResizer::Layout(int width, int height)
{
    const int dx = width - m_reference.width();
    const int dy = height - m_reference.height();
    for (std::size_t i = 0; i < m_records.size(); ++i)
    {
        Record& record = m_records[i];
        if (!record.control)
            continue;
        const Anchor& anchor = m_table[i];
        QRect& r = record.rect;
        int left = r.left();
        int top = r.top();
        int right = r.left() + r.width();
        int bottom = r.top() + r.height();
        if (anchor.top == kFollows)
            top += dy;
        if (anchor.bottom == kFollows)
            bottom += dy;
        if (anchor.left == kFollows)
            left += dx;
        if (anchor.right == kFollows)
            right += dx;
        // The record keeps the computed rectangle even where the control
        // cannot be that small, so growing back returns exactly.
        r = QRect(left, top, right - left, bottom - top);
        record.control->setGeometry(r.normalized());
    }
    m_reference = QSize(width, height);
}

void WindowResizer::OnSize(int width, int height)
{
    if (!m_window)
        return;
    Layout(width, height);
    if (!m_key.IsEmpty())
    {
        const QSize outer = m_window->frameGeometry().size();
        zyn::GetProfile().WriteProfileString(kSection, m_key.GetString(),
                                             CString::Formatted("%dx%d", outer.width(), outer.height()).GetString());
    }
}

bool WindowResizer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Show && m_pendingOuter.isValid())
    {
        const QSize wanted = m_pendingOuter;
        m_pendingOuter = QSize();
        const QSize difference = wanted - m_window->frameGeometry().size();
        if (!difference.isNull())
            m_window->resize(m_window->size() + difference);
    }
    if (!m_ownerHandlesSize && watched == m_window && event->type() == QEvent::Resize)
    {
        const auto* resize = static_cast<QResizeEvent*>(event);
        OnSize(resize->size().width(), resize->size().height());
    }
    return QObject::eventFilter(watched, event);
}
