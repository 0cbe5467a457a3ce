#include "app/tools/ToolTree.h"

#include "app/shell/CProjMgrApp.h"
#include "app/tools/GuiPageRegistry.h"
#include "app/tools/Helper.h"
#include "app/tools/ProjectTreeListener.h"
#include "app/tools/QVTool.h"
#include "app/tools/ToolInfo.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/RegisteredMessages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace
{
ToolTree* g_tree = nullptr;
bool g_selecting = false;

constexpr const char* kLowResources =
    "%s could not open because this system\nis running low on resources.\n\nClosing other applications may "
    "free enough\nresources to continue, otherwise you may need\nto restart this computer.";

std::vector<ToolInfo*> ToolInfos()
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app ? app->GetToolInfos() : std::vector<ToolInfo*>{};
}

// The wait cursor for the length of an activation.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

class SelectingScope
{
public:
    SelectingScope() { g_selecting = true; }
    ~SelectingScope() { g_selecting = false; }
    SelectingScope(const SelectingScope&) = delete;
    SelectingScope& operator=(const SelectingScope&) = delete;
};
} // namespace

ToolTree::ToolTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // Double-click toggles the page order instead of expanding.
    setExpandsOnDoubleClick(false);
    setFrameShape(QFrame::StyledPanel);
    m_message = zyn::RegisterWindowMessage("ZYNQuillaneToolTree");
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnItemClicked(item); });
    g_tree = this;
}

ToolTree::~ToolTree()
{
    // The tool records keep their item; the items go with the tree.
    for (ToolInfo* info : ToolInfos())
        info->treeItem = nullptr;
    if (g_tree == this)
        g_tree = nullptr;
}

ToolTree* ToolTree::Get()
{
    return g_tree;
}

bool ToolTree::IsSelecting()
{
    return g_selecting;
}

ToolInfo* ToolTree::InfoOf(const QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    return reinterpret_cast<ToolInfo*>(item->data(0, kToolInfoRole).value<quintptr>());
}

bool ToolTree::IsKnownTool(const ToolInfo* info) const
{
    const std::vector<ToolInfo*> infos = ToolInfos();
    return info && std::find(infos.begin(), infos.end(), info) != infos.end();
}

bool TreeHoldsItem(QTreeWidget& tree, const QTreeWidgetItem* item)
{
    if (!item)
        return false;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        if (*it == item)
            return true;
    return false;
}

bool ToolTree::Contains(const QTreeWidgetItem* item) const
{
    // Walking the items changes nothing; the iterator merely wants a mutable tree.
    return TreeHoldsItem(const_cast<ToolTree&>(*this), item);
}

void ToolTree::Refresh(bool projectOpen, QVTool* tool, const char* pageName)
{
    if (g_selecting)
        return;
    if (!projectOpen)
        ShowNoProject();
    else if (m_fullRebuild || !m_showingTools)
        FullRebuild(tool, pageName);
    else
        IncrementalUpdate(tool, pageName);
    m_showingTools = projectOpen;
    m_fullRebuild = false;
    if (m_root)
        m_root->setExpanded(true);
}

void ToolTree::ShowNoProject()
{
    m_lastPage.clear();
    for (ToolInfo* info : ToolInfos())
        info->treeItem = nullptr;
    clear();
    m_root = nullptr;
    for (const char* line :
         {"No project open", "", "(Use the File menu to", "create a new project or", "open an existing one)"})
        addTopLevelItem(new QTreeWidgetItem(QStringList(QString::fromUtf8(line)))); // owned by the tree
}

QTreeWidgetItem* ToolTree::MakeToolItem(ToolInfo& info)
{
    auto* item = new QTreeWidgetItem(QStringList(info.GetTool()->GetName().ToQString()));
    item->setData(0, kToolInfoRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&info)));
    return item;
}

void ToolTree::FullRebuild(QVTool* tool, const char* pageName)
{
    for (ToolInfo* info : ToolInfos())
        info->treeItem = nullptr;
    clear();
    m_root = new QTreeWidgetItem(QStringList(QString::fromUtf8(kRootText)));
    addTopLevelItem(m_root); // owned by the tree
    for (ToolInfo* info : ToolInfos())
    {
        if (!info->active || !info->GetTool())
            continue;
        QTreeWidgetItem* item = MakeToolItem(*info);
        m_root->addChild(item);
        info->treeItem = item;
        info->UpdateTreeState();
        // Rebuilt items need their pages whatever the record says.
        if (GuiPageRecord* record = FindPageRecord(info->GetTool()))
            record->changed = true;
        RefreshPages(*info);
        if (tool && pageName)
            SelectPage(*info, tool, pageName);
    }
}

void ToolTree::IncrementalUpdate(QVTool* tool, const char* pageName)
{
    if (!m_root)
    {
        FullRebuild(tool, pageName);
        return;
    }
    m_root->setText(0, QString::fromUtf8(kRootText));
    CString reselectName;
    QVTool* reselectTool = tool;
    if (pageName)
        reselectName = pageName;
    if (!tool && !pageName)
    {
        if (QTreeWidgetItem* selected = currentItem(); selected && Contains(selected))
        {
            if (ToolInfo* info = InfoOf(selected); info && IsKnownTool(info))
            {
                reselectTool = info->GetTool();
                reselectName = CString::FromQString(selected->text(0));
            }
        }
    }

    QTreeWidgetItem* insertAfter = nullptr; // null: the end of the root's children
    for (ToolInfo* info : ToolInfos())
    {
        if (!info->treeItem && !info->active)
            continue;
        if (!info->treeItem)
        {
            QTreeWidgetItem* item = MakeToolItem(*info);
            const int position = insertAfter ? m_root->indexOfChild(insertAfter) + 1 : m_root->childCount();
            m_root->insertChild(position, item);
            info->treeItem = item;
            info->UpdateTreeState();
            if (GuiPageRecord* record = FindPageRecord(info->GetTool()))
                record->changed = true;
            RefreshPages(*info);
            if (reselectTool && !reselectName.IsEmpty())
                SelectPage(*info, reselectTool, reselectName);
            insertAfter = item;
            continue;
        }
        if (!info->active)
        {
            delete info->treeItem; // takes its children along
            info->treeItem = nullptr;
            continue;
        }
        info->UpdateTreeState();
        RefreshPages(*info);
        if (reselectTool && !reselectName.IsEmpty())
            SelectPage(*info, reselectTool, reselectName);
        insertAfter = info->treeItem;
    }
}

void ToolTree::RefreshPages(ToolInfo& info)
{
    QTreeWidgetItem* toolItem = info.treeItem;
    if (!toolItem)
        return;
    GuiPageRecord* record = FindPageRecord(info.GetTool());
    if (!record)
    {
        qDeleteAll(toolItem->takeChildren());
        return;
    }
    if (!record->changed)
        return;
    qDeleteAll(toolItem->takeChildren());
    std::vector<CString> names = record->names;
    if (info.sortPages)
        std::stable_sort(names.begin(), names.end(),
                         [](const CString& a, const CString& b) { return a.str() < b.str(); });
    for (const CString& name : names)
    {
        auto* page = new QTreeWidgetItem(QStringList(name.ToQString()));
        page->setData(0, kToolInfoRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&info)));
        page->setData(0, ToolInfo::kTreeStateRole, 1);
        toolItem->addChild(page);
    }
    record->changed = false;
}

void ToolTree::SelectPage(ToolInfo& info, QVTool* tool, const char* pageName)
{
    if (info.GetTool() != tool || !info.treeItem || !pageName)
        return;
    const CString name(pageName);
    if (name == info.GetTool()->GetName())
        setCurrentItem(info.treeItem);
    else
    {
        for (int i = 0; i < info.treeItem->childCount(); ++i)
        {
            QTreeWidgetItem* child = info.treeItem->child(i);
            if (CString::FromQString(child->text(0)) == name)
            {
                setCurrentItem(child);
                break;
            }
        }
    }
    m_lastPage[&info] = name;
}

void ToolTree::OnItemClicked(QTreeWidgetItem* item)
{
    PostActivate(item);
}

void ToolTree::PostActivate(QTreeWidgetItem* item)
{
    if (item)
        zyn::PostRegisteredMessage(this, m_message, reinterpret_cast<std::uintptr_t>(item), 0);
}

bool ToolTree::event(QEvent* event)
{
    if (m_message != 0 && static_cast<std::uint32_t>(event->type()) == m_message)
    {
        const auto& message = static_cast<const zyn::RegisteredMessageEvent&>(*event);
        auto* item = reinterpret_cast<QTreeWidgetItem*>(message.wParam());
        // The item may have gone with a refresh since the message was posted.
        if (Contains(item))
            ActivateItem(item);
        return true;
    }
    return QTreeWidget::event(event);
}

void ToolTree::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        PostActivate(currentItem());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void ToolTree::mousePressEvent(QMouseEvent* event)
{
    const QTreeWidgetItem* item = itemAt(event->position().toPoint());
    m_pressedItem = item;
    m_pressedItemListedPages = item && item->childCount() > 0;
    QTreeWidget::mousePressEvent(event);
}

void ToolTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    ToolInfo* info = InfoOf(item);
    // A double-click on a tool whose window is closed opens it: its first
    // click has already opened the window and listed the pages by then, and
    // sorting them now would list them in another order at each opening.
    const bool listedPages = item == m_pressedItem ? m_pressedItemListedPages : item && item->childCount() > 0;
    if (item && info && IsKnownTool(info) && item == info->treeItem && listedPages)
    {
        info->sortPages = !info->sortPages;
        if (GuiPageRecord* record = FindPageRecord(info->GetTool()))
            record->changed = true;
        RefreshPages(*info);
        if (IsKnownTool(m_lastActivated))
        {
            const auto last = m_lastPage.find(m_lastActivated);
            if (last != m_lastPage.end())
                SelectPage(*m_lastActivated, m_lastActivated->GetTool(), last->second);
        }
    }
    PostActivate(currentItem());
    event->accept();
}

void ToolTree::ActivateItem(QTreeWidgetItem* item)
{
    WaitCursor wait;
    ToolInfo* info = InfoOf(item);
    if (!info || !IsKnownTool(info))
        return;
    m_lastActivated = info;
    QVTool* tool = info->GetTool();

    // The tool's own item shows its window and stays the item the keys and
    // F1 act on: the window must not take the focus into the page it shows.
    // A page item hands the focus on to its page (below).
    const bool keepFocus = item == info->treeItem && hasFocus();
    if (info->active)
    {
        if (Helper* helper = GetHelper())
            helper->ShowOutputPane(tool->GetName());
        if (!tool->ShowTool())
        {
            zyn::AfxMessageBox(CString::Formatted(kLowResources, tool->GetName().GetString()));
            return;
        }
    }
    if (keepFocus && Contains(item))
    {
        setFocus(Qt::OtherFocusReason);
        setCurrentItem(item);
    }

    if (item == info->treeItem || item->parent() != info->treeItem)
        return;
    GuiPageRecord* record = FindPageRecord(tool);
    if (!record)
        return;
    const CString text = CString::FromQString(item->text(0));
    {
        SelectingScope selecting;
        setCurrentItem(item);
        if (record->listener)
            record->listener->OnProjectTreeSelect(text);
    }
    m_lastActivated = info;
    m_lastPage[info] = text;
}

std::uint32_t ToolTree::HelpResourceAt(const QPoint* globalPos) const
{
    const QTreeWidgetItem* item = globalPos ? itemAt(viewport()->mapFromGlobal(*globalPos)) : currentItem();
    ToolInfo* info = InfoOf(item);
    if (!info || !IsKnownTool(info) || !info->GetTool())
        return 0;
    if (item == info->treeItem)
        return info->GetTool()->GetWindowResource();
    const GuiPageRecord* record = FindPageRecord(info->GetTool());
    if (!record || !record->listener)
        return 0;
    return record->listener->PageHelpResource(CString::FromQString(item->text(0)).GetString());
}
