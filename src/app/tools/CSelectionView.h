#pragma once

#ifndef Q_MOC_RUN
#include "app/tools/ProjectTreeListener.h"
#include "platform/gui/View.h"
#endif

#include <QPointer>
#include <QRect>

#include <vector>

class CSelectionPage;
class QFrame;
class QKeyEvent;
class QListWidget;
class QVTool;

// A view that shows one page at a time. Its pages are listed either in a list
// on its left, or (tool-tree mode) under the tool's item in the project bar's
// tool tree; picking one switches the view to it. The derived view creates
// and deletes the pages; the view only shows them.
class CSelectionView : public zyn::View, public ProjectTreeListener
{
    Q_OBJECT

public:
    static constexpr int kListId = 1;
    static constexpr int kLineId = 0xFFFF;
    static constexpr const char* kCreateError = "Error in OnCreate() or OnInitDialog() in GUI page ";

    explicit CSelectionView(QWidget* parent = nullptr);
    ~CSelectionView() override;

    // Settings, before the initial update.
    void SetToolTreeMode(QVTool* tool, ProjectTreeListener* listener = nullptr);
    void SetListWidth(int width) { m_listWidth = width; }
    void SetMargin(int margin) { m_margin = margin; }
    void SetFullScreenLines(bool on) { m_fullScreenLines = on; }
    void SetDeferredCreation(bool on) { m_deferred = on; }
    bool IsToolTreeMode() const { return m_toolTreeMode; }
    // Leaves the tool tree now (its page list goes), so a view that is only
    // waiting to be deleted never takes away the list of a newer view of the
    // same tool.
    void DetachFromToolTree();

    // Switches to page `index`; false when it is out of range, current
    // already, or the current page will not be left or the new one not shown.
    virtual bool SelectPage(int index, bool notifyTree);
    // Appends a page; false for null or a page that will not show.
    virtual bool AddPage(CSelectionPage* page);
    // Removes every occurrence; the current index stays as it is.
    virtual void RemovePage(CSelectionPage* page);
    // False when the current page will not be left; otherwise it is told it
    // is no longer shown.
    virtual bool CanClose();

    CSelectionPage* GetCurrentPage() const;
    int GetCurrentIndex() const { return m_current; }
    const std::vector<CSelectionPage*>& GetPages() const { return m_pages; }
    QListWidget* GetList() const { return m_list; }
    QRect GetPageRect() const { return m_pageRect; }
    bool IsInitialised() const { return m_initialised; }
    void RelayoutPages();

    // Creates the page's window when it has none, then hands it the updates
    // that waited for it. An exception from the page shows the error box and
    // goes on to the caller. False when the window could not be made.
    bool CreatePage(CSelectionPage& page);

    // Selects the first page of that name (with tree notification).
    bool OnProjectTreeSelect(const char* pageName) override;
    // The template of the page of that name.
    std::uint32_t PageHelpResource(const char* pageName) const override;

    void OnInitialUpdate() override;
    void OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject* hintObject) override;
    void OnActivateView(bool activate, zyn::View* activateView, zyn::View* deactiveView) override;
    // The current page first, then the view's own table and its document.
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI) override;

    // A key pressed inside the view, before the control with the focus gets
    // it (inside the current page the page's own PreTranslateMessage asks
    // this first); true consumes it. The base consumes nothing: Tab moves
    // between the list and the page through the focus chain.
    virtual bool PreTranslateMessage(QKeyEvent& key);

    // Pending updates for pages without a window.
    std::size_t PendingUpdateCount() const { return m_pending.size(); }

    // The size that shows the current page whole, with the list beside it.
    QSize sizeHint() const override;
    // The least that still shows the list and a part of the current page
    // (up to kMinimumPageShown of it); the page scrolls over the rest.
    QSize minimumSizeHint() const override;
    static constexpr QSize kMinimumPageShown{100, 100};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Pending
    {
        CSelectionPage* page;
        zyn::View* sender;
        std::intptr_t hint;
        zyn::HintObject* hintObject;
        bool operator==(const Pending&) const = default;
    };
    void Layout(int cx, int cy);
    // What lies around the page: the margins, and the list with its gap.
    QSize Surround() const;
    void ListPageName(CSelectionPage& page);
    void RegisterCommands();
    void NotifyTree(int index);

    QListWidget* m_list = nullptr;
    QFrame* m_separator = nullptr;
    QFrame* m_topLine = nullptr;
    QFrame* m_bottomLine = nullptr;
    QRect m_pageRect;
    std::vector<CSelectionPage*> m_pages;
    QPointer<QWidget> m_focus;
    int m_current = -1;
    bool m_initialised = false;
    int m_listWidth = 100;
    int m_margin = 10;
    bool m_fullScreenLines = true;
    bool m_deferred = true;
    bool m_toolTreeMode = false;
    QVTool* m_tool = nullptr;
    ProjectTreeListener* m_listener = nullptr;
    std::vector<Pending> m_pending;
    bool m_syncingList = false;
    const QEvent* m_lastKey = nullptr;
    QPointer<QWidget> m_lastKeyTarget;
};
