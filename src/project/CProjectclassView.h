#pragma once

#include "platform/CString.h"
#include "platform/gui/View.h"

#include <cstdint>

class CProjectclassDoc;
class CProjectclassList;
class QAction;
class QLineEdit;
class QToolBar;
class QToolButton;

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
    static constexpr const char* kFilterPrompt =
        "Enter filter text (start with 're:' to use a regular expression, try re:help)";

    explicit CProjectclassView(QWidget* parent = nullptr);
    ~CProjectclassView() override;

    void OnInitialUpdate() override;
    void OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject* hintObject) override;

    // Reads the filter box; "re:help" shows the syntax instead.
    void ApplyFilter(bool now);
    // 0 names, 1 values, 2 comments, 3 all.
    void SetFilterKind(int kind);
    int GetFilterKind() const { return m_filterKind; }
    void ClearFilter();
    const CString& GetStatusText() const { return m_statusText; }

    CProjectclassList& List() const { return *m_list; }
    QLineEdit& FilterBox() const { return *m_filter; }
    QToolBar& ToolBar() const { return *m_toolBar; }
    QToolButton& FilterKindButton() const { return *m_kindButton; }

protected:
    // F2 the list does not use goes to the filter box.
    void keyPressEvent(QKeyEvent* event) override;

private:
    CProjectclassDoc* Doc() const;
    void SaveAs();
    void Save();
    void MergeDelta();
    void SaveDelta();
    void ReplaceText();

    QToolBar* m_toolBar = nullptr;
    QToolButton* m_kindButton = nullptr;
    QLineEdit* m_filter = nullptr;
    CProjectclassList* m_list = nullptr;
    QAction* m_kindActions[4] = {};
    int m_filterKind = 3;
    int m_kindButtonWidth = 0;
    CString m_statusText;
};
