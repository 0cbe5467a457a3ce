#pragma once

#include "app/widgets/HelpResource.h"
#include "app/widgets/WindowResizer.h"

#include <QDialog>

#include <memory>
#include <vector>

class COptions;
class CProjMgrApp;
class PreferencePage;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSizeGrip;
class QStackedWidget;

// The Preferences dialog: a list of pages at the left, the page's title above
// the page area, OK and Cancel. Every page is created and initialised when the
// dialog opens; OK asks the pages in order to apply and stays open at the first
// that refuses. The page last shown is remembered for the rest of the run.
// Help (F1) in it is help on the page shown.
class CommonOptionsDlg : public QDialog, public zyn::HelpResourceSource
{
public:
    static constexpr int kDialogId = 9130;
    static constexpr int kPageList = 9131;
    static constexpr int kPlaceholder = 9132;
    static constexpr int kTitle = 9133;
    static constexpr int kSheet = 128;
    static constexpr int kSizeBox = 129;

    // initialPage -1 opens the page last shown.
    CommonOptionsDlg(QWidget* parent, int initialPage);
    ~CommonOptionsDlg() override;

    // Builds the pages and selects the first one to show; DoModal runs it
    // first, tests call it to look at the dialog without running it.
    void InitDialog();
    int DoModal();

    // Shows page index unless the current page refuses to be left.
    void SelectPage(int index);
    void FillPageList();
    // Follows the page area after it switched pages by itself (keyboard).
    void SyncWithSheet();
    // Applies every page in order; the first refusal keeps the dialog open.
    void OnOK();

    // The shown page's help resource, wherever in the dialog help is asked
    // for (0 for a page the help index does not know).
    std::uint32_t HelpResourceAt(const QPoint* globalPos) const override;

    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    PreferencePage* GetPage(int index) const;
    int GetActiveIndex() const;
    QListWidget* PageList() const { return m_list; }
    QLineEdit* TitleField() const { return m_title; }

    // The index remembered across openings within a run (0 at start).
    static int GetRememberedPage();
    static void SetRememberedPage(int index);

protected:
    // Adds the pages; the base adds none.
    virtual void AddPages() {}
    // Appends a page (the dialog owns it from then on).
    void AddPage(std::unique_ptr<PreferencePage> page);
    void resizeEvent(QResizeEvent* event) override;

private:
    // The keyboard page switch: Ctrl+Tab / Ctrl+Page Down forwards,
    // Ctrl+Shift+Tab / Ctrl+Page Up backwards, wrapping round.
    void StepPage(int step);

    int m_initialPage;
    bool m_initialised = false;
    std::vector<PreferencePage*> m_pages; // owned through the sheet's children
    QListWidget* m_list = nullptr;
    QLineEdit* m_title = nullptr;
    QStackedWidget* m_sheet = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QSizeGrip* m_sizeBox = nullptr;
    WindowResizer m_resizer{true};
};

// The application's Preferences dialog: the two output pages, the
// communications page, then every active tool's available pages.
class COptionsDlg2 : public CommonOptionsDlg
{
public:
    COptionsDlg2(COptions* options, QWidget* parent, int initialPage);

protected:
    void AddPages() override;

private:
    COptions* m_options;
};

// Runs the Preferences dialog on a copy of the application's options, at the
// "Output - Font / Speed" page or at the page last shown; OK assigns the copy
// back (writing the changed values and the link settings).
void RunPreferencesDialog(CProjMgrApp& app, bool outputPage);
