#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/MainFrameHost.h"
#include "log/view/LogViewFilter.h"
#include "platform/CString.h"
#include "platform/gui/CommandTarget.h"
#endif

#include <QDockWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class LogViewCtrl;
class QCheckBox;
class QComboBox;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QToolButton;

// The "Output" bar at the bottom of the main window: one output pane per log
// channel, shown one at a time through the tabs at its bottom, and a tool bar
// with the find box and its modes, filter, review, copy, clear, preferences
// and the channel's log level.
class QVOutputBar : public QDockWidget, public zyn::IOutputBar, public zyn::CommandTarget
{
    Q_OBJECT

public:
    static constexpr int kBarId = 227;

    // Command ids of the bar (shared with the main frame's menus).
    enum : std::uint32_t
    {
        ID_CLEAR = 32769,
        ID_REVIEW = 32797,
        ID_COPY_ALL = 32798,
        ID_PREFERENCES = 32806,
        ID_FIND_TEXT = 32824,
        ID_FIND_WARNINGS = 32825,
        ID_FIND_TAGS = 32826,
        ID_FIND_LEVEL = 32827,
        ID_REVIEW_HTML = 32828,
        ID_REVIEW_TEXT = 32829,
        ID_FOCUS_FIND = 32830,
        ID_LEVEL_FIRST = 32834, // .. 32839: None .. Debug
        ID_LEVEL_LAST = 32839,
        ID_FILTER = 32844,
        ID_LEVEL_BUTTON = 32870,
        ID_COPY = 57634,
        ID_FIND_NEXT = 57636,
        ID_SELECT_ALL = 57642,
        ID_ENTER = 1,
    };

    // Runs the filter dialog on `filter`; true (and the filter changed) on OK.
    using FilterDialog = std::function<bool(const std::deque<std::string>& tags, LogViewFilter& filter)>;

    explicit QVOutputBar(QWidget* parent = nullptr);
    ~QVOutputBar() override;

    // The bar of the process while one exists.
    static QVOutputBar* GetInstance();

    QWidget* GetPane(const CString& name, bool create, int position) override;
    void RemovePane(const CString& name) override;
    void SelectPane(const CString& name) override;
    int GetPaneSetting(const CString& name) const override;
    void SetPaneSetting(const CString& name, int value) override;
    void RepaintNow() override;

    LogViewCtrl* GetActivePane() const;
    LogViewCtrl* FindPane(const std::string& channelName) const;

    // Find next in the current mode (the find button, F3 and Enter).
    void FindNext();
    int GetFindMode() const { return m_findMode; }
    void SetFindMode(int mode);
    static const char* RegexHelpText();

    // Where the context menu's commands go (the main window).
    void SetCommandSink(zyn::CommandTarget* sink) { m_commandSink = sink; }
    void SetFilterDialog(FilterDialog dialog) { m_filterDialog = std::move(dialog); }

    QTabBar* GetTabBar() const { return m_tabs; }
    QToolBar* GetToolBar() const { return m_toolBar; }
    QComboBox* GetFindBox() const { return m_findBox; }
    QCheckBox* GetCaseCheck() const { return m_case; }
    QCheckBox* GetWordCheck() const { return m_word; }
    QToolButton* GetFindButton() const { return m_findButton; }
    QToolButton* GetFilterButton() const { return m_filterButton; }
    QToolButton* GetReviewButton() const { return m_reviewButton; }
    QToolButton* GetLevelButton() const { return m_levelButton; }
    // The drop-down menus as they are shown.
    QMenu* GetFindMenu() const { return m_findMenu; }
    QMenu* GetLevelMenu() const { return m_levelMenu; }
    // The context menu (built on each use).
    std::unique_ptr<QMenu> MakeContextMenu();

    // Brings the buttons' states up to the active pane.
    void UpdateButtons();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateToolBar();
    void RegisterCommands();
    void LayoutActivePane();
    void FillFindBox();
    void InsertFindHistory();
    void PostUpdateCombo();
    void OnFilter();
    void SetReviewMode(int mode);
    void SetLevel(int level);
    void Status(const char* text);
    void SendToSink(std::uint32_t id);

    QTabBar* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QToolBar* m_toolBar = nullptr;
    QComboBox* m_findBox = nullptr;
    QCheckBox* m_case = nullptr;
    QCheckBox* m_word = nullptr;
    QToolButton* m_findButton = nullptr;
    QToolButton* m_filterButton = nullptr;
    QToolButton* m_reviewButton = nullptr;
    QToolButton* m_levelButton = nullptr;
    QMenu* m_findMenu = nullptr;
    QMenu* m_reviewMenu = nullptr;
    QMenu* m_levelMenu = nullptr;
    int m_findMode = 0;
    bool m_filling = false;
    std::vector<std::unique_ptr<LogViewCtrl>> m_panes;
    zyn::CommandTarget* m_commandSink = nullptr;
    FilterDialog m_filterDialog;
};
