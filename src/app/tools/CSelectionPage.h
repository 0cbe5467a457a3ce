#pragma once

#include "platform/CString.h"
#include "platform/gui/CommandTarget.h"

#include <QPointer>
#include <QSize>

#include <cstdint>

class QKeyEvent;
class QScrollArea;
class QWidget;

namespace zyn
{
class HintObject;
class View;
} // namespace zyn

// One page of a selection view: a panel of controls built on first need
// (deferred creation), shown one at a time by the view. The page window is a
// scroll area around the controls: a page larger than the view scrolls, by 10
// pixels a line and a view-full a page. Enter and Escape never end a page and
// no button of it acts as the default button.
class CSelectionPage : public zyn::CommandTarget
{
public:
    // `caption` is the page's name before its window exists.
    explicit CSelectionPage(CString caption, std::uint32_t templateId = 0);
    ~CSelectionPage() override;
    CSelectionPage(const CSelectionPage&) = delete;
    CSelectionPage& operator=(const CSelectionPage&) = delete;

    // Builds the page window as a child of `parent` (hidden); the first time
    // the controls' size becomes the natural size. May throw from OnInitDialog.
    virtual bool CreatePage(QWidget* parent);
    // The window title when the window exists, else the caption.
    virtual CString GetName() const;
    // Does nothing in the base.
    virtual void OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject* hintObject);
    // Validation (the page's data exchange); false keeps the page.
    virtual bool CanLeave();
    virtual bool CanShow();
    // Called with true when the view shows the page, false when it hides it.
    virtual void OnActivate(bool active);
    // Edit commands on the focused edit control of the page.
    virtual void OnEditCopy();
    virtual void OnUpdateEditCopy(zyn::CmdUI& cmdUI);
    virtual void OnEditCut();
    virtual void OnUpdateEditCut(zyn::CmdUI& cmdUI);
    virtual void OnEditPaste();
    virtual void OnUpdateEditPaste(zyn::CmdUI& cmdUI);
    virtual void OnEditUndo();
    virtual void OnUpdateEditUndo(zyn::CmdUI& cmdUI);
    // True: the window is built on first selection.
    virtual bool IsDeferred() const;

    // The page window (the scroll area), or null before creation.
    QWidget* GetWindow() const;
    // The panel holding the controls, or null before creation.
    QWidget* GetPanel() const { return m_panel; }
    std::uint32_t GetTemplateId() const { return m_templateId; }
    QSize GetNaturalSize() const { return m_natural; }
    // The size the view lays the page out at before its window exists.
    void SetPageSize(const QSize& size) { m_natural = size; }

    // Scrolls as one wheel turn of `delta` (120 a notch) does: the system's
    // wheel lines (3 when unknown) of 10 pixels each, or pages when the system
    // scrolls by pages (lines -1).
    void Wheel(int delta, bool horizontal = false);
    static int WheelScrollLines();
    QPoint GetScrollPosition() const;

    // Whether the page takes the Tab key itself (its focus is not on the
    // last tab stop).
    virtual bool WantsTab(bool backwards) const;

    // A key pressed inside the page, before the control with the focus gets
    // it: the view is asked first (CSelectionView::PreTranslateMessage), then
    // the page; true consumes the key. The base page consumes nothing itself.
    virtual bool PreTranslateMessage(QKeyEvent& key);

protected:
    // Builds the controls into `panel`; may throw.
    virtual void OnInitDialog(QWidget& panel);
    // The page's data exchange; the base accepts.
    virtual bool UpdateData(bool saveAndValidate);

private:
    CString m_caption;
    std::uint32_t m_templateId;
    QPointer<QScrollArea> m_window;
    QPointer<QWidget> m_panel;
    QSize m_natural;
    bool m_created = false;
};
