#include "app/shell/FrameStatusBar.h"

#include "app/shell/MainFrameResources.h"
#include "platform/gui/ControlIds.h"

#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace
{
// Pane styles as the class library's status bar had them.
constexpr std::uint32_t kStyleNoBorders = 0x0100;
constexpr std::uint32_t kStylePopOut = 0x0200;
constexpr std::uint32_t kStyleDisabled = 0x04000000;
constexpr std::uint32_t kStyleStretch = 0x0800;

// The message pane: its text whole in text(), shown cut to the room the bar
// gives it. Its size hints ask for no more than an ellipsis, so the window's
// minimum width never follows the text.
class MessagePane final : public QLabel
{
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return Narrow(QLabel::minimumSizeHint()); }
    QSize sizeHint() const override { return Narrow(QLabel::sizeHint()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        drawFrame(&painter);
        const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shown, foregroundRole());
    }

private:
    QSize Narrow(QSize hint) const
    {
        const int frame = 2 * (frameWidth() + margin());
        hint.setWidth(fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + frame);
        return hint;
    }
};
} // namespace

FrameStatusBar::FrameStatusBar(zyn::CommandTarget& root, QWidget* parent)
    : QStatusBar(parent), m_updater(root),
      m_waitTexts({[this] { return GetMessage(); }, [this](const QString& text) { SetMessage(text); }},
                  QString::fromUtf8(mainframe::kIdleMessage))
{
    setObjectName(QStringLiteral("Bar59393"));
    zyn::SetControlId(*this, 59393);
    setSizeGripEnabled(true);
}

FrameStatusBar::~FrameStatusBar() = default;

void FrameStatusBar::SetIndicators(const std::vector<std::uint32_t>& ids)
{
    const QString message = GetMessage();
    for (Pane& pane : m_panes)
        if (pane.label)
        {
            removeWidget(pane.label);
            delete pane.label.data();
        }
    m_panes.clear();
    m_updater.Clear();
    for (std::uint32_t id : ids)
    {
        // Owned by the bar.
        QLabel* label = id == kSeparator ? new MessagePane(this) : new QLabel(this);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setProperty("paneId", id);
        if (id == kSeparator)
        {
            label->setText(message);
            addWidget(label, 1);
        }
        else
        {
            // Room for a short indicator text such as "CAP".
            label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("SCRLW")));
            label->setAlignment(Qt::AlignCenter);
            addPermanentWidget(label);
            m_updater.AddPane(*label, id);
        }
        m_panes.push_back({id, label});
    }
}

int FrameStatusBar::CommandToIndex(std::uint32_t id) const
{
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void FrameStatusBar::SetPaneInfo(int index, std::uint32_t id, std::uint32_t style, int width)
{
    if (index < 0 || index >= static_cast<int>(m_panes.size()))
        return;
    m_panes[static_cast<std::size_t>(index)].id = id;
    if (QLabel* label = m_panes[static_cast<std::size_t>(index)].label)
    {
        label->setMinimumWidth(width);
        label->setProperty("paneId", id);
    }
    SetPaneStyle(index, style);
}

void FrameStatusBar::SetPaneStyle(int index, std::uint32_t style)
{
    if (index < 0 || index >= static_cast<int>(m_panes.size()))
        return;
    QLabel* label = m_panes[static_cast<std::size_t>(index)].label;
    if (!label)
        return;
    label->setFrameShape((style & kStyleNoBorders) ? QFrame::NoFrame : QFrame::Panel);
    label->setFrameShadow((style & kStylePopOut) ? QFrame::Raised : QFrame::Sunken);
    label->setEnabled((style & kStyleDisabled) == 0);
    if (style & kStyleStretch)
        label->setSizePolicy(QSizePolicy::Expanding, label->sizePolicy().verticalPolicy());
}

void FrameStatusBar::SetMessage(const QString& text)
{
    for (Pane& pane : m_panes)
        if (pane.id == kSeparator && pane.label)
        {
            if (pane.label->text() == text)
                return;
            pane.label->setText(text);
            // A text longer than the pane shows is cut short: whole as its tip.
            pane.label->setToolTip(text);
            emit messagePaneChanged(text);
            return;
        }
}

QString FrameStatusBar::GetMessage() const
{
    for (const Pane& pane : m_panes)
        if (pane.id == kSeparator && pane.label)
            return pane.label->text();
    return QString();
}

std::vector<std::uint32_t> FrameStatusBar::GetIds() const
{
    std::vector<std::uint32_t> ids;
    for (const Pane& pane : m_panes)
        ids.push_back(pane.id);
    return ids;
}

QLabel* FrameStatusBar::GetPane(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_panes.size()))
        return nullptr;
    return m_panes[static_cast<std::size_t>(index)].label;
}
