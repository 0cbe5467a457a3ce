#pragma once

#ifndef Q_MOC_RUN
#include "app/widgets/HelpResource.h"
#include "platform/CString.h"
#endif

#include <QTreeWidget>

#include <cstdint>
#include <map>

class QVTool;
class ToolInfo;

// Whether `item` is still one of `tree`'s items (a refresh may have rebuilt
// them). Compares addresses only, so a stale item is never touched.
bool TreeHoldsItem(QTreeWidget& tree, const QTreeWidgetItem* item);

// The "Tools" page of the project bar: the product as root, one item per
// active tool, and under each tool the names of the pages it registered (see
// GuiPageRegistry.h). Picking a tool shows the tool; picking a page asks the
// tool's page listener to show it. Activation runs through a posted message,
// so the click that caused it is finished first. Help on an item is the help
// of what it shows.
class ToolTree : public QTreeWidget, public zyn::HelpResourceSource
{
    Q_OBJECT

public:
    // Item data: the ToolInfo* of the tool (tool and page items alike).
    static constexpr int kToolInfoRole = Qt::UserRole + 41;

    static constexpr const char* kRootText = "ZYN Quillane\u2122 Plen";

    explicit ToolTree(QWidget* parent = nullptr);
    ~ToolTree() override;

    // The tree while it exists, or null.
    static ToolTree* Get();
    // Set while the tree itself tells a tool to show a page; refreshes asked
    // for meanwhile are ignored.
    static bool IsSelecting();

    // The no-project text, a full rebuild or an incremental update; with a
    // tool and page name that page is selected.
    void Refresh(bool projectOpen, QVTool* tool, const char* pageName);
    // The next refresh rebuilds every item.
    void SetFullRebuild() { m_fullRebuild = true; }

    // The activation of an item, as the posted message runs it.
    void ActivateItem(QTreeWidgetItem* item);
    // Posts the activation of `item` to the tree.
    void PostActivate(QTreeWidgetItem* item);

    // Whether `item` is still one of the tree's items.
    bool Contains(const QTreeWidgetItem* item) const;

    ToolInfo* GetLastActivated() const { return m_lastActivated; }

    // The topic of the item at `globalPos`, or of the current item: a page
    // item's page template, a tool item's window (while it is open); 0 for
    // the root and the no-project lines, whose topic is the bar's.
    std::uint32_t HelpResourceAt(const QPoint* globalPos) const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ShowNoProject();
    void FullRebuild(QVTool* tool, const char* pageName);
    void IncrementalUpdate(QVTool* tool, const char* pageName);
    void RefreshPages(ToolInfo& info);
    void SelectPage(ToolInfo& info, QVTool* tool, const char* pageName);
    QTreeWidgetItem* MakeToolItem(ToolInfo& info);
    static ToolInfo* InfoOf(const QTreeWidgetItem* item);
    bool IsKnownTool(const ToolInfo* info) const;
    void OnItemClicked(QTreeWidgetItem* item);

    QTreeWidgetItem* m_root = nullptr;
    bool m_fullRebuild = true;
    bool m_showingTools = false;
    std::uint32_t m_message = 0;
    ToolInfo* m_lastActivated = nullptr;
    std::map<ToolInfo*, CString> m_lastPage;
    // The item the last press was on, and whether it listed pages then: the
    // double-click it may begin sorts only pages that were there to see.
    const QTreeWidgetItem* m_pressedItem = nullptr;
    bool m_pressedItemListedPages = false;
};
