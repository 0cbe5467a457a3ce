#include "app/tools/CSelectionPage.h"

#include "app/tools/CSelectionView.h"
#include "app/widgets/FocusedEdit.h"
#include "app/widgets/HelpResource.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

namespace
{
constexpr int kLineStep = 10;

// The focused edit control inside the page's window; none before the window exists.
FocusedEdit FocusedEditIn(const QWidget* window)
{
    return window ? FocusedEdit::Find(window) : FocusedEdit();
}

// The tab stops of `panel` in focus order.
std::vector<QWidget*> TabStops(const QWidget& panel)
{
    std::vector<QWidget*> stops;
    for (QWidget* w = panel.nextInFocusChain(); w && w != &panel; w = w->nextInFocusChain())
    {
        if (!panel.isAncestorOf(w))
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(&panel))
            stops.push_back(w);
    }
    return stops;
}

// The controls' panel: Tab past the last stop (Shift+Tab before the first)
// leaves the page for its view instead of wrapping round.
class PagePanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    bool focusNextPrevChild(bool next) override
    {
        const std::vector<QWidget*> stops = TabStops(*this);
        QWidget* focus = QApplication::focusWidget();
        if (!stops.empty() && focus && ((next && focus == stops.back()) || (!next && focus == stops.front())))
        {
            // The page window's parent is the view.
            QWidget* window = parentWidget() ? parentWidget()->parentWidget() : nullptr; // viewport -> area
            QWidget* view = window ? window->parentWidget() : nullptr;
            if (view)
            {
                view->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
        return QWidget::focusNextPrevChild(next);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Enter and Escape never end a page.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape)
        {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

class PageWindow : public QScrollArea
{
public:
    PageWindow(CSelectionPage& page, QWidget* parent) : QScrollArea(parent), m_page(page) {}

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        if (delta.y() != 0)
            m_page.Wheel(delta.y(), false);
        else if (delta.x() != 0)
            m_page.Wheel(delta.x(), true);
        event->accept(); // always reported handled
    }

private:
    CSelectionPage& m_page;
};
} // namespace

CSelectionPage::CSelectionPage(CString caption, std::uint32_t templateId)
    : m_caption(std::move(caption)), m_templateId(templateId)
{
}

CSelectionPage::~CSelectionPage()
{
    delete m_window.data();
}

bool CSelectionPage::CreatePage(QWidget* parent)
{
    if (m_window)
        return true;
    // Both are dropped again when the page's initialisation throws.
    auto window = std::make_unique<PageWindow>(*this, parent);
    window->hide();
    window->setWindowTitle(m_caption.ToQString());
    // F1 on the page asks for the page's own topic.
    if (m_templateId != 0)
        zyn::SetHelpResource(*window, m_templateId);
    window->setFrameShape(QFrame::NoFrame);
    window->setWidgetResizable(false);
    auto panel = std::make_unique<PagePanel>();
    m_window = window.get();
    m_panel = panel.get();
    OnInitDialog(*panel);
    panel->adjustSize();
    if (!m_created)
    {
        if (m_natural.isEmpty())
            m_natural = panel->size();
        m_created = true;
    }
    panel->resize(m_natural.expandedTo(panel->minimumSizeHint()));
    window->setWidget(panel.release()); // owned by the scroll area
    window->verticalScrollBar()->setSingleStep(kLineStep);
    window->horizontalScrollBar()->setSingleStep(kLineStep);
    window->verticalScrollBar()->setValue(0);
    window->horizontalScrollBar()->setValue(0);
    window.release(); // owned by the parent (the view), or by this page without one
    return true;
}

CString CSelectionPage::GetName() const
{
    if (m_window)
        return CString::FromQString(m_window->windowTitle());
    return m_caption;
}

void CSelectionPage::OnUpdate(zyn::View*, std::intptr_t, zyn::HintObject*) {}

bool CSelectionPage::CanLeave()
{
    return UpdateData(true);
}

bool CSelectionPage::CanShow()
{
    return true;
}

void CSelectionPage::OnActivate(bool) {}

void CSelectionPage::OnEditCopy()
{
    FocusedEditIn(m_window).Copy();
}

void CSelectionPage::OnUpdateEditCopy(zyn::CmdUI& cmdUI)
{
    const FocusedEdit edit = FocusedEditIn(m_window);
    cmdUI.Enable(edit.HasSelection());
}

void CSelectionPage::OnEditCut()
{
    FocusedEditIn(m_window).Cut();
}

void CSelectionPage::OnUpdateEditCut(zyn::CmdUI& cmdUI)
{
    OnUpdateEditCopy(cmdUI);
}

void CSelectionPage::OnEditPaste()
{
    FocusedEditIn(m_window).Paste();
}

void CSelectionPage::OnUpdateEditPaste(zyn::CmdUI&) {}

void CSelectionPage::OnEditUndo()
{
    FocusedEditIn(m_window).Undo();
}

void CSelectionPage::OnUpdateEditUndo(zyn::CmdUI& cmdUI)
{
    cmdUI.Enable(FocusedEditIn(m_window).CanUndo());
}

bool CSelectionPage::IsDeferred() const
{
    return true;
}

QWidget* CSelectionPage::GetWindow() const
{
    return m_window.data();
}

void CSelectionPage::OnInitDialog(QWidget&) {}

bool CSelectionPage::UpdateData(bool)
{
    return true;
}

int CSelectionPage::WheelScrollLines()
{
    const int lines = QApplication::wheelScrollLines();
    return lines == 0 ? 3 : lines;
}

void CSelectionPage::Wheel(int delta, bool horizontal)
{
    if (!m_window)
        return;
    QScrollBar* bar = horizontal ? m_window->horizontalScrollBar() : m_window->verticalScrollBar();
    const int lines = WheelScrollLines();
    int move = 0;
    if (lines == -1)
        move = -(delta / 120) * bar->pageStep();
    else
        move = -(lines * delta / 120) * kLineStep;
    bar->setValue(std::clamp(bar->value() + move, 0, bar->maximum()));
}

QPoint CSelectionPage::GetScrollPosition() const
{
    if (!m_window)
        return {};
    return {m_window->horizontalScrollBar()->value(), m_window->verticalScrollBar()->value()};
}

bool CSelectionPage::PreTranslateMessage(QKeyEvent& key)
{
    QWidget* window = GetWindow();
    auto* view = window ? dynamic_cast<CSelectionView*>(window->parentWidget()) : nullptr;
    return view && view->PreTranslateMessage(key);
}

bool CSelectionPage::WantsTab(bool backwards) const
{
    if (!m_panel)
        return false;
    const std::vector<QWidget*> stops = TabStops(*m_panel);
    if (stops.empty())
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !m_panel->isAncestorOf(focus))
        return true;
    return backwards ? focus != stops.front() : focus != stops.back();
}
