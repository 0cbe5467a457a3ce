#include "app/tools/CSelectionView.h"

#include "app/shell/CProjMgrApp.h"
#include "app/tools/CSelectionPage.h"
#include "app/tools/GuiPageRegistry.h"
#include "app/tools/Helper.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/MdiChildFrame.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QListWidget>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>

namespace
{
constexpr std::uint32_t kEditCopy = 57634;
constexpr std::uint32_t kEditCut = 57635;
constexpr std::uint32_t kEditPaste = 57637;
constexpr std::uint32_t kEditUndo = 57643;

QFrame* MakeLine(QWidget* parent, QFrame::Shape shape)
{
    auto* line = new QFrame(parent); // owned by the view
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    zyn::SetControlId(*line, CSelectionView::kLineId);
    return line;
}

void ShowCreateError(const CString& pageName)
{
    const CString text = CString(CSelectionView::kCreateError) + pageName;
    if (CProjMgrApp* app = CProjMgrApp::Get())
        app->MessageBoxUnlessBatch(text);
    else
        zyn::AfxMessageBox(text);
}
} // namespace

CSelectionView::CSelectionView(QWidget* parent) : zyn::View(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    setFocusPolicy(Qt::StrongFocus);

    m_list = new QListWidget(this); // owned by the view
    zyn::SetControlId(*m_list, kListId);
    m_list->setFrameShape(QFrame::StyledPanel);
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row)
            {
                if (!m_syncingList && row >= 0)
                    SelectPage(row, true);
            });
    m_separator = MakeLine(this, QFrame::VLine);
    m_topLine = MakeLine(this, QFrame::HLine);
    m_bottomLine = MakeLine(this, QFrame::HLine);
    m_topLine->hide();
    m_bottomLine->hide();
    m_listener = this;
    RegisterCommands();
    // Keys reach the focused control directly; the view and its pages see
    // them first, as pre-translation did.
    qApp->installEventFilter(this);
}

CSelectionView::~CSelectionView()
{
    qApp->removeEventFilter(this);
    m_pending.clear();
    if (m_toolTreeMode)
        UnregisterPageListener(m_tool);
    // The pages belong to the derived view; their windows are children of
    // this one and must not outlive it unnoticed.
    for (CSelectionPage* page : m_pages)
        if (QWidget* window = page->GetWindow(); window && window->parentWidget() == this)
            window->setParent(nullptr);
}

void CSelectionView::SetToolTreeMode(QVTool* tool, ProjectTreeListener* listener)
{
    m_toolTreeMode = true;
    m_tool = tool;
    m_listener = listener ? listener : this;
    m_listWidth = 0;
    delete m_list;
    m_list = nullptr;
    delete m_separator;
    m_separator = nullptr;
}

void CSelectionView::DetachFromToolTree()
{
    if (!m_toolTreeMode)
        return;
    UnregisterPageListener(m_tool);
    m_toolTreeMode = false;
}

void CSelectionView::RegisterCommands()
{
    OnCommand(kEditCopy,
              [this]
              {
                  if (CSelectionPage* page = GetCurrentPage())
                      page->OnEditCopy();
              });
    OnCommand(kEditCut,
              [this]
              {
                  if (CSelectionPage* page = GetCurrentPage())
                      page->OnEditCut();
              });
    OnCommand(kEditPaste,
              [this]
              {
                  if (CSelectionPage* page = GetCurrentPage())
                      page->OnEditPaste();
              });
    OnCommand(kEditUndo,
              [this]
              {
                  if (CSelectionPage* page = GetCurrentPage())
                      page->OnEditUndo();
              });
    CommandTarget::OnUpdate(kEditCopy,
                            [this](zyn::CmdUI& ui)
                            {
                                if (CSelectionPage* page = GetCurrentPage())
                                    page->OnUpdateEditCopy(ui);
                            });
    CommandTarget::OnUpdate(kEditCut,
                            [this](zyn::CmdUI& ui)
                            {
                                if (CSelectionPage* page = GetCurrentPage())
                                    page->OnUpdateEditCut(ui);
                            });
    CommandTarget::OnUpdate(kEditPaste,
                            [this](zyn::CmdUI& ui)
                            {
                                if (CSelectionPage* page = GetCurrentPage())
                                    page->OnUpdateEditPaste(ui);
                            });
    CommandTarget::OnUpdate(kEditUndo,
                            [this](zyn::CmdUI& ui)
                            {
                                if (CSelectionPage* page = GetCurrentPage())
                                    page->OnUpdateEditUndo(ui);
                            });
}

CSelectionPage* CSelectionView::GetCurrentPage() const
{
    if (m_current < 0 || m_current >= static_cast<int>(m_pages.size()))
        return nullptr;
    return m_pages[static_cast<std::size_t>(m_current)];
}

void CSelectionView::ListPageName(CSelectionPage& page)
{
    if (m_toolTreeMode)
        AddPageName(m_tool, page.GetName());
    else if (m_list)
        m_list->addItem(page.GetName().ToQString());
}

void CSelectionView::OnInitialUpdate()
{
    zyn::View::OnInitialUpdate();
    if (m_toolTreeMode)
        RegisterPageListener(m_tool, m_listener);

    m_pages.erase(
        std::remove_if(m_pages.begin(), m_pages.end(), [](CSelectionPage* p) { return !p->CanShow(); }),
        m_pages.end());
    for (CSelectionPage* page : m_pages)
        ListPageName(*page);

    if (!m_pages.empty())
    {
        for (CSelectionPage* page : m_pages)
            if (!m_deferred || !page->IsDeferred())
                CreatePage(*page);
        SelectPage(0, true);
    }
    m_initialised = true;
    RelayoutPages();
}

bool CSelectionView::CreatePage(CSelectionPage& page)
{
    if (!page.GetWindow())
    {
        try
        {
            if (!page.CreatePage(this) || !page.GetWindow())
                return false;
        }
        catch (...)
        {
            ShowCreateError(page.GetName());
            throw;
        }
        QWidget* window = page.GetWindow();
        window->hide();
        window->setEnabled(true);
    }
    // The updates that waited for the window, in the order they came.
    std::vector<Pending> mine;
    for (auto it = m_pending.begin(); it != m_pending.end();)
    {
        if (it->page == &page)
        {
            mine.push_back(*it);
            it = m_pending.erase(it);
        }
        else
            ++it;
    }
    for (const Pending& update : mine)
        page.OnUpdate(update.sender, update.hint, update.hintObject);
    return true;
}

void CSelectionView::NotifyTree(int index)
{
    if (!m_toolTreeMode || index < 0 || index >= static_cast<int>(m_pages.size()))
        return;
    if (Helper* helper = GetHelper())
    {
        const CString name = m_pages[static_cast<std::size_t>(index)]->GetName();
        helper->UpdateToolTree(m_tool, name, true);
    }
}

bool CSelectionView::SelectPage(int index, bool notifyTree)
{
    if (index < 0 || index >= static_cast<int>(m_pages.size()) || index == m_current)
        return false;
    CSelectionPage* current = GetCurrentPage();
    CSelectionPage* next = m_pages[static_cast<std::size_t>(index)];
    bool changed = false;
    if ((!current || current->CanLeave()) && next->CanShow())
    {
        // Focus inside the page that goes would stay on its hidden controls,
        // and F1 would then ask for the help of the page the user left.
        bool focusLeaves = false;
        if (current)
        {
            if (QWidget* window = current->GetWindow())
            {
                const QWidget* focus = QApplication::focusWidget();
                focusLeaves = focus && (focus == window || window->isAncestorOf(focus));
                window->hide();
            }
            current->OnActivate(false);
        }
        m_current = index;
        CreatePage(*next);
        if (QWidget* window = next->GetWindow())
        {
            window->setGeometry(m_pageRect);
            window->show();
            if (focusLeaves)
            {
                if (QWidget* panel = next->GetPanel())
                    panel->setFocus();
                else
                    window->setFocus();
            }
            next->OnActivate(true);
        }
        changed = true;
        // The size that shows the page whole is the new page's.
        updateGeometry();
    }
    if (!m_toolTreeMode)
    {
        if (m_list && m_list->currentRow() != m_current)
        {
            // The list follows the view, also when the change was refused.
            m_syncingList = true;
            m_list->setCurrentRow(m_current);
            m_syncingList = false;
        }
    }
    else if (notifyTree)
        NotifyTree(m_current);
    return changed;
}

bool CSelectionView::AddPage(CSelectionPage* page)
{
    if (!page || !page->CanShow())
        return false;
    m_pages.push_back(page);
    if (m_initialised)
        ListPageName(*page);
    return true;
}

void CSelectionView::RemovePage(CSelectionPage* page)
{
    if (!page)
        return;
    if (m_toolTreeMode)
    {
        RemovePageName(m_tool, page->GetName());
        if (Helper* helper = GetHelper())
            helper->UpdateToolTree(m_tool, nullptr, true);
    }
    else if (m_list)
    {
        const QString name = page->GetName().ToQString();
        const QList<QListWidgetItem*> items =
            m_list->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!items.isEmpty())
        {
            m_syncingList = true;
            delete m_list->takeItem(m_list->row(items.front()));
            m_syncingList = false;
        }
    }
    m_pages.erase(std::remove(m_pages.begin(), m_pages.end(), page), m_pages.end());
    m_pending.erase(
        std::remove_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.page == page; }),
        m_pending.end());
}

bool CSelectionView::CanClose()
{
    CSelectionPage* current = GetCurrentPage();
    if (!current)
        return true;
    if (!current->CanLeave())
        return false;
    current->OnActivate(false);
    return true;
}

std::uint32_t CSelectionView::PageHelpResource(const char* pageName) const
{
    const CString name(pageName ? pageName : "");
    for (const CSelectionPage* page : m_pages)
        if (page->GetName() == name)
            return page->GetTemplateId();
    return 0;
}

bool CSelectionView::OnProjectTreeSelect(const char* pageName)
{
    const CString name(pageName ? pageName : "");
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        if (m_pages[i]->GetName() == name)
        {
            SelectPage(static_cast<int>(i), true);
            return true;
        }
    return false;
}

void CSelectionView::OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject* hintObject)
{
    for (CSelectionPage* page : m_pages)
    {
        if (page->GetWindow())
        {
            page->OnUpdate(sender, hint, hintObject);
            continue;
        }
        const Pending update{page, sender, hint, hintObject};
        if (std::find(m_pending.begin(), m_pending.end(), update) == m_pending.end())
            m_pending.push_back(update);
    }
}

void CSelectionView::OnActivateView(bool activate, zyn::View*, zyn::View*)
{
    CSelectionPage* current = GetCurrentPage();
    if (activate)
    {
        if (current)
            current->OnActivate(true);
        if (!m_toolTreeMode)
        {
            QWidget* target = m_focus ? m_focus.data() : m_list;
            if (target)
                target->setFocus();
        }
        return;
    }
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        m_focus = focus;
    if (current)
        current->OnActivate(false);
}

bool CSelectionView::OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI)
{
    if (CSelectionPage* page = GetCurrentPage(); page && page->OnCmdMsg(id, kind, cmdUI))
        return true;
    return zyn::View::OnCmdMsg(id, kind, cmdUI);
}

void CSelectionView::Layout(int cx, int cy)
{
    const int m = m_margin;
    const int w = m_listWidth;
    zyn::MdiChildFrame* frame = GetParentFrame();
    const bool lines = frame && frame->isMaximized() && m_fullScreenLines;
    m_topLine->setGeometry(0, 0, cx, 2);
    m_bottomLine->setGeometry(0, cy - 2, cx, 2);
    m_topLine->setVisible(lines);
    m_bottomLine->setVisible(lines);
    if (!m_toolTreeMode)
    {
        if (m_list)
            m_list->setGeometry(m, m, w, cy - 2 * m);
        if (m_separator)
            m_separator->setGeometry(2 * m + w, m, 2, cy - 2 * m);
    }
    const int left = m_toolTreeMode ? m : 3 * m + w;
    m_pageRect = QRect(QPoint(left, m), QPoint(cx - m - 1, cy - m - 1));
    if (m_initialised)
        if (CSelectionPage* page = GetCurrentPage(); page && page->GetWindow())
            page->GetWindow()->setGeometry(m_pageRect);
}

QSize CSelectionView::Surround() const
{
    const int m = m_margin;
    // As Layout places them: the page from the left margin (or after the
    // list, its margins and the separator) to the right margin.
    const int left = m_toolTreeMode ? m : 3 * m + m_listWidth;
    return QSize(left + m, 2 * m);
}

QSize CSelectionView::sizeHint() const
{
    const CSelectionPage* page = GetCurrentPage();
    const QSize natural = page ? page->GetNaturalSize() : QSize();
    if (natural.isEmpty())
        return zyn::View::sizeHint();
    return natural + Surround();
}

QSize CSelectionView::minimumSizeHint() const
{
    const CSelectionPage* page = GetCurrentPage();
    const QSize natural = page ? page->GetNaturalSize() : QSize();
    if (natural.isEmpty())
        return zyn::View::minimumSizeHint();
    return natural.boundedTo(kMinimumPageShown) + Surround();
}

void CSelectionView::RelayoutPages()
{
    if (m_initialised)
        Layout(width(), height());
}

bool CSelectionView::PreTranslateMessage(QKeyEvent&)
{
    return false;
}

bool CSelectionView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return zyn::View::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return zyn::View::eventFilter(watched, event);
    // A key the control did not take goes on to its parents as the same
    // event; it is pre-translated once, where it was first delivered.
    if (event == m_lastKey && m_lastKeyTarget && widget != m_lastKeyTarget &&
        widget->isAncestorOf(m_lastKeyTarget))
        return zyn::View::eventFilter(watched, event);
    m_lastKey = event;
    m_lastKeyTarget = widget;
    auto& key = static_cast<QKeyEvent&>(*event);
    CSelectionPage* page = GetCurrentPage();
    QWidget* window = page ? page->GetWindow() : nullptr;
    if (window && (widget == window || window->isAncestorOf(widget)))
        return page->PreTranslateMessage(key);
    return PreTranslateMessage(key);
}

void CSelectionView::resizeEvent(QResizeEvent* event)
{
    zyn::View::resizeEvent(event);
    Layout(event->size().width(), event->size().height());
}

void CSelectionView::focusInEvent(QFocusEvent* event)
{
    zyn::View::focusInEvent(event);
    // The view passes its focus on: to the current page in tool-tree mode,
    // to the list otherwise (also when a Tab from the page's last stop
    // brought it here).
    if (m_toolTreeMode)
    {
        if (CSelectionPage* page = GetCurrentPage(); page && page->GetPanel())
            page->GetPanel()->setFocus();
    }
    else if (m_list)
        m_list->setFocus();
}

void CSelectionView::wheelEvent(QWheelEvent* event)
{
    // The wheel over the view scrolls the current page.
    if (CSelectionPage* page = GetCurrentPage())
        page->Wheel(event->angleDelta().y());
    event->accept();
}

bool CSelectionView::focusNextPrevChild(bool next)
{
    // Tab goes into the current page when the page takes it.
    CSelectionPage* page = GetCurrentPage();
    QWidget* focus = QApplication::focusWidget();
    const bool inPage = page && page->GetWindow() && focus && page->GetWindow()->isAncestorOf(focus);
    if (page && page->GetPanel() && !inPage && page->WantsTab(!next))
    {
        // The first (or, backwards, the last) tab stop of the page.
        QWidget* panel = page->GetPanel();
        QWidget* target = nullptr;
        for (QWidget* w = panel->nextInFocusChain(); w && w != panel; w = w->nextInFocusChain())
            if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
                w->isVisibleTo(panel))
            {
                target = w;
                if (next)
                    break;
            }
        if (target)
        {
            target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return zyn::View::focusNextPrevChild(next);
}
