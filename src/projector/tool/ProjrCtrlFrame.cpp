#include "projector/tool/ProjrCtrlFrame.h"

#include "persist/markup/Tag.h"
#include "platform/gui/Document.h"
#include "projector/batch/BatchFilePage.h"
#include "projector/commands/I2CParser.h"
#include "projector/tool/ProjectorControlDocument.h"
#include "projector/tool/ProjrCtrlTool.h"
#include "projector/tool/StatusView.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QSplitter>

#include <algorithm>

namespace
{
constexpr int kColumnExtra = StatusView::kColumnExtra;
constexpr int kMinPageColumn = 100;

// The columns side by side. Its preferred size holds the handles between
// the columns too, as its minimum does, so a frame at its preferred size
// gives the page column all it asks for.
class ColumnSplitter final : public QSplitter
{
public:
    ColumnSplitter() : QSplitter(Qt::Horizontal) {}
    QSize sizeHint() const override
    {
        QSize size = QSplitter::sizeHint();
        for (int i = 1; i < count(); ++i)
            if (!widget(i)->isHidden())
                size.rwidth() += handleWidth();
        return size;
    }
};
} // namespace

ProjrCtrlFrame::ProjrCtrlFrame(std::uint64_t documentSerial, QWidget* parent)
    : QVToolFrame(parent), m_documentSerial(documentSerial)
{
    if (ProjrCtrlTool* tool = ProjrCtrlTool::Get())
        tool->ShowToolBar(true);
}

ProjrCtrlFrame::~ProjrCtrlFrame()
{
    if (ProjrCtrlTool* tool = ProjrCtrlTool::Get())
        tool->OnFrameDestroyed(m_documentSerial);
}

void ProjrCtrlFrame::SetView(zyn::View* view)
{
    auto* document = view ? dynamic_cast<ProjectorControlDocument*>(view->GetDocument()) : nullptr;
    const std::size_t panes = document ? document->GetStatusPanes().size() : 0;
    if (panes == 0)
    {
        QVToolFrame::SetView(view);
        m_clientBuilt = true;
        return;
    }
    auto* splitter = new ColumnSplitter; // owned by the frame
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(view);
    // However narrow the frame, the pages keep some room.
    view->setMinimumWidth(kMinPageColumn);
    for (std::size_t i = 0; i < panes; ++i)
    {
        auto* status = new StatusView(splitter);
        document->AddView(*status);
        LayoutForm::Context context;
        context.producer = &document->GetPageProducer();
        context.parser = document->GetStatusPaneParsers()[i];
        context.page = document->GetStatusPanes()[i];
        status->Create(context);
        splitter->addWidget(status);
        m_statusViews.push_back(status);
    }
    m_splitter = splitter;
    splitter->installEventFilter(this);
    SetClient(splitter, view);
    view->show();
    m_clientBuilt = true;
}

void ProjrCtrlFrame::LayoutColumns()
{
    if (m_splitter)
        LayoutColumns(m_splitter->width() > 0 ? m_splitter->width() : width());
}

void ProjrCtrlFrame::LayoutColumns(int width)
{
    if (!m_clientBuilt || !m_splitter)
        return;
    QList<int> sizes;
    int used = 0;
    for (StatusView* status : m_statusViews)
    {
        const int column = std::max(0, status->GetScrollWidth() + kColumnExtra);
        sizes.append(column);
        used += column;
    }
    // The handles between the columns take their share of the width too.
    used += static_cast<int>(m_statusViews.size()) * m_splitter->handleWidth();
    sizes.prepend(std::max(kMinPageColumn, width - used));
    m_splitter->setSizes(sizes);
}

void ProjrCtrlFrame::closeEvent(QCloseEvent* event)
{
    QVToolFrame::closeEvent(event);
    if (!event->isAccepted())
        return; // put off until a wait has ended, or refused
    auto* document = dynamic_cast<ProjectorControlDocument*>(GetActiveDocument());
    if (auto* batch = document ? dynamic_cast<BatchFilePage*>(document->GetBatchPage()) : nullptr)
        batch->WindowClosed();
}

bool ProjrCtrlFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_splitter && event->type() == QEvent::Resize && m_clientBuilt)
        LayoutColumns(static_cast<QResizeEvent*>(event)->size().width());
    return QVToolFrame::eventFilter(watched, event);
}
