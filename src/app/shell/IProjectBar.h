#pragma once

class ITabInfo;
class QRect;
class QTabBar;

// What tools may do with the project bar: add, remove and select tabs whose
// pages are their own windows.
class IProjectBar
{
public:
    virtual ~IProjectBar() = default;
    virtual QTabBar* GetTabCtrl() = 0;
    // The rectangle the pages occupy, in the tab area's coordinates.
    virtual void GetPageRect(QRect* rect) = 0;
    virtual void AddTab(ITabInfo* info) = 0;
    virtual void RemoveTab(ITabInfo* info) = 0;
    virtual void SelectTab(ITabInfo* info) = 0;
};
