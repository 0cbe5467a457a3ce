#include "app/shell/docks/DockSizes.h"

#include <QDockWidget>
#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>

#include <algorithm>

namespace
{
Qt::Orientation Along(Qt::DockWidgetArea area)
{
    return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea ? Qt::Horizontal : Qt::Vertical;
}
} // namespace

DockSizes::DockSizes(QMainWindow& window) : m_window(window)
{
    m_window.installEventFilter(this);
}

DockSizes::~DockSizes() = default;

void DockSizes::Track(QDockWidget& dock, int chosen)
{
    if (Bar* bar = Find(dock))
    {
        bar->chosen = chosen;
        return;
    }
    m_bars.push_back({&dock, chosen});
    // Docked elsewhere by the user: its size there, once it is laid out, is
    // the one it keeps.
    connect(&dock, &QDockWidget::dockLocationChanged, this,
            [this, watched = QPointer<QDockWidget>(&dock)]
            {
                QTimer::singleShot(0, this,
                                   [this, watched]
                                   {
                                       if (!watched)
                                           return;
                                       if (Bar* bar = Find(*watched); bar && SizeOf(*watched) > 0)
                                           bar->chosen = SizeOf(*watched);
                                   });
            });
}

QString DockSizes::Saved() const
{
    QStringList entries;
    for (const Bar& bar : m_bars)
        if (bar.dock && bar.chosen > 0)
            entries << QStringLiteral("%1=%2").arg(bar.dock->objectName()).arg(bar.chosen);
    return entries.join(QLatin1Char(','));
}

void DockSizes::Restore(const QString& saved)
{
    for (Bar& bar : m_bars)
        bar.chosen = 0;
    for (const QString& entry : saved.split(QLatin1Char(','), Qt::SkipEmptyParts))
    {
        const QString name = entry.section(QLatin1Char('='), 0, 0);
        bool number = false;
        const int size = entry.section(QLatin1Char('='), 1).toInt(&number);
        if (!number || size <= 0)
            continue;
        for (Bar& bar : m_bars)
            if (bar.dock && bar.dock->objectName() == name)
                bar.chosen = size;
    }
}

int DockSizes::SizeOf(QDockWidget& dock) const
{
    if (dock.isFloating() || dock.isHidden())
        return -1;
    const Qt::DockWidgetArea area = m_window.dockWidgetArea(&dock);
    if (area == Qt::NoDockWidgetArea)
        return -1;
    return Along(area) == Qt::Horizontal ? dock.width() : dock.height();
}

int DockSizes::ChosenSize(const QDockWidget& dock) const
{
    const auto bar = std::find_if(m_bars.begin(), m_bars.end(), [&](const Bar& each) { return each.dock == &dock; });
    return bar == m_bars.end() ? 0 : bar->chosen;
}

DockSizes::Bar* DockSizes::Find(const QDockWidget& dock)
{
    const auto bar = std::find_if(m_bars.begin(), m_bars.end(), [&](const Bar& each) { return each.dock == &dock; });
    return bar == m_bars.end() ? nullptr : &*bar;
}

std::map<const QDockWidget*, int> DockSizes::Sizes() const
{
    std::map<const QDockWidget*, int> sizes;
    for (const Bar& bar : m_bars)
        if (bar.dock)
            sizes[bar.dock.data()] = SizeOf(*bar.dock);
    return sizes;
}

void DockSizes::TakeChanged(const std::map<const QDockWidget*, int>& before)
{
    for (Bar& bar : m_bars)
    {
        if (!bar.dock)
            continue;
        const int now = SizeOf(*bar.dock);
        const auto was = before.find(bar.dock.data());
        if (now > 0 && was != before.end() && was->second != now)
            bar.chosen = now;
    }
}

void DockSizes::GiveRoomBack()
{
    std::map<Qt::Orientation, std::pair<QList<QDockWidget*>, QList<int>>> wanted;
    for (Bar& bar : m_bars)
    {
        if (!bar.dock)
            continue;
        const int now = SizeOf(*bar.dock);
        if (now <= 0)
            continue;
        // A restored layout without sizes of its own: as it is first laid out.
        if (bar.chosen <= 0)
            bar.chosen = now;
        if (now >= bar.chosen)
            continue;
        auto& [docks, sizes] = wanted[Along(m_window.dockWidgetArea(bar.dock.data()))];
        docks << bar.dock.data();
        sizes << bar.chosen;
    }
    if (wanted.empty() || m_givingBack)
        return;
    m_givingBack = true;
    // As much as the window has room for (Qt keeps what the central area
    // needs), laid out now, before anything is painted at the squeezed size.
    for (const auto& [orientation, docksAndSizes] : wanted)
        m_window.resizeDocks(docksAndSizes.first, docksAndSizes.second, orientation);
    if (QLayout* layout = m_window.layout())
        layout->activate();
    m_givingBack = false;
}

bool DockSizes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::Resize:
        // The window has laid its bars out at its new size by now.
        GiveRoomBack();
        break;
    case QEvent::MouseButtonPress:
        m_pressed = Sizes();
        break;
    case QEvent::MouseButtonRelease:
        if (m_pressed.empty())
            break;
        // A separator's last move is laid out by a timer of the window's:
        // what was dragged shows once it has run.
        QTimer::singleShot(0, this,
                           [this, before = std::move(m_pressed)]
                           {
                               TakeChanged(before);
                           });
        m_pressed.clear();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
