#pragma once

#include "log/view/PreferencePage.h"
#include "platform/CString.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Output - Memory / Log": how many lines a channel keeps and where the log
// and the debug log go. Edits the process-wide OutputSettings: filled from it
// when initialised, written back by OnApply (the dialog saves and broadcasts).
//
// A log file or debug log that failed in this run is off for the run only:
// its box shows the user's choice, which OK keeps as it is, and a note under
// it says that it is off and why. A changed box or file name is the user's
// new choice, tried from the next line on.
class COutputPage : public PreferencePage
{
public:
    static constexpr int kTemplateId = 9129; // the help index knows the page by it
    static constexpr int kMinLines = 100;
    static constexpr int kMaxLines = 20000;
    static constexpr int kShownForOutOfRange = 2000;

    explicit COutputPage(QWidget* parent = nullptr);

    void OnInitDialog() override;
    // False (with the range message) for a line count outside 100..20000,
    // even while unlimited is on.
    bool OnApply() override;

    // The enabling rules, also run when their check box is clicked.
    void OnUnlimited();
    void OnLogToFile();
    void OnDebugData();
    // Turns logging to a file on and puts the focus on the file name.
    void FocusLogFile();

    // The registered message that asks the page for FocusLogFile.
    static constexpr const char* kFocusMessage = "zyn quillane output page focus";

protected:
    bool event(QEvent* event) override;

private:
    void ToControls();
    void BrowseFor(QLineEdit* edit, const char* suffix, const char* filter, const char* title);

    QCheckBox* m_unlimited = nullptr;
    QLabel* m_linesLabel = nullptr;
    QLineEdit* m_lines = nullptr;
    QCheckBox* m_logToFile = nullptr;
    QLabel* m_fileLabel = nullptr;
    QLineEdit* m_file = nullptr;
    QPushButton* m_browse = nullptr;
    QCheckBox* m_projDir = nullptr;
    QCheckBox* m_flush = nullptr;
    QLabel* m_flushNote = nullptr;
    QLabel* m_logOffNote = nullptr;
    QCheckBox* m_debug = nullptr;
    QLabel* m_debugLabel = nullptr;
    QLineEdit* m_debugFile = nullptr;
    QPushButton* m_debugBrowse = nullptr;
    QLabel* m_debugNote = nullptr;
    QLabel* m_debugOffNote = nullptr;

    bool m_unlimitedValue = false;
    int m_lineCount = 0;
    bool m_logToFileValue = false;
    CString m_logFileName;
    bool m_projDirValue = false;
    bool m_flushValue = false;
    bool m_debugValue = false;
    CString m_debugFileName;
};
