#pragma once

#include "platform/CString.h"
#include "platform/gui/AccelTable.h"
#include "platform/gui/View.h"

#include <cstdint>
#include <functional>
#include <memory>

class CProjectclassDoc;
class CProjectclassList;
class QAction;
class QLineEdit;
class QToolBar;
class QToolButton;

namespace zyn
{
class AppObject;
class ActionsUpdater;
class CommandUISource;
} // namespace zyn

// The project-class editor: a toolbar (save, delta commands, the filter box
// with its filter kind, replace) above the list of the document's items.
class CProjectclassView : public zyn::View
{
public:
    static constexpr std::uint32_t ID_FILTER_NAMES = 32840;
    static constexpr std::uint32_t ID_FILTER_VALUES = 32841;
    static constexpr std::uint32_t ID_FILTER_COMMENTS = 32842;
    static constexpr std::uint32_t ID_FILTER_ALL = 32843;
    static constexpr std::uint32_t ID_FILTER_APPLY = 32851;
    static constexpr std::uint32_t ID_FILTER_NONE = 32852;
    static constexpr std::uint32_t ID_REPLACE = 32856;
    static constexpr int kListId = 522;
    static constexpr int kFilterBoxId = 287;
    static constexpr const char* kFilterPrompt =
        "Enter filter text (start with 're:' to use a regular expression, try re:help)";

    // With `app`, the toolbar's buttons follow their commands' update
    // handlers in the application's idle pass.
    explicit CProjectclassView(QWidget* parent = nullptr, zyn::AppObject* app = nullptr);
    ~CProjectclassView() override;

    // The keys of the editor's frame. Enter filters too, but only in the
    // filter box: anywhere else it ends a cell edit.
    static zyn::AccelTable FrameAccelerators();

    void OnInitialUpdate() override;
    void OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject* hintObject) override;
    // The edit commands are the list's while the focus is inside this view;
    // elsewhere they go on down the route.
    bool OnCmdMsg(std::uint32_t id, zyn::CmdMsg kind, zyn::CmdUI* cmdUI) override;

    // Reads the filter box; "re:help" shows the syntax instead.
    void ApplyFilter(bool now);
    // 0 names, 1 values, 2 comments, 3 all.
    void SetFilterKind(int kind);
    int GetFilterKind() const { return m_filterKind; }
    void ClearFilter();
    const CString& GetStatusText() const { return m_statusText; }
    // Where "%d items" goes; without one, the status bar of the main window.
    void SetStatusSink(std::function<void(const CString&)> sink) { m_statusSink = std::move(sink); }
    // The toolbar's update pass, as the application's idle time runs it.
    void UpdateToolBar();

    CProjectclassList& List() const { return *m_list; }
    QLineEdit& FilterBox() const { return *m_filter; }
    QToolBar& ToolBar() const { return *m_toolBar; }
    QToolButton& FilterKindButton() const { return *m_kindButton; }

protected:
    // F2 the list does not use goes to the filter box.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void RegisterCommands();
    void ShowStatus(const CString& text);
    void ReplaceText();
    bool HasFocusWithin() const;

    QToolBar* m_toolBar = nullptr;
    QToolButton* m_kindButton = nullptr;
    QLineEdit* m_filter = nullptr;
    CProjectclassList* m_list = nullptr;
    int m_filterKind = 3;
    int m_kindButtonWidth = 0;
    CString m_statusText;
    std::function<void(const CString&)> m_statusSink;
    zyn::AppObject* m_app = nullptr;
    std::unique_ptr<zyn::ActionsUpdater> m_toolBarUpdates;
};
