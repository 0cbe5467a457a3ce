#include "log/view/COutputPage.h"

#include "log/core/OutputSettings.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/RegisteredMessages.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace
{
template <typename W>
W* Make(QWidget* parent, int id, const char* text = nullptr)
{
    auto* widget = text ? new W(QString::fromUtf8(text), parent) : new W(parent);
    zyn::SetControlId(*widget, id);
    return widget;
}

void Focus(QLineEdit* edit)
{
    edit->setFocus();
    edit->selectAll();
}

// The note under a choice that is off for this run only; hidden while it is not.
void ShowOffForRun(QLabel& note, const CString& why)
{
    note.setText(QStringLiteral("Off for this run only: %1. It stays chosen, so the next start tries again.")
                     .arg(why.ToQString()));
    note.setVisible(!why.IsEmpty());
}
} // namespace

COutputPage::COutputPage(QWidget* parent) : PreferencePage(QStringLiteral("Output - Memory / Log"), parent)
{
    zyn::SetControlId(*this, kTemplateId);
    auto* grid = new QGridLayout(this);
    m_unlimited = Make<QCheckBox>(this, 9017, "Un&limited?");
    m_linesLabel = Make<QLabel>(this, 9018, "&Number of Lines:");
    m_lines = Make<QLineEdit>(this, 9016);
    m_lines->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_lines));
    m_linesLabel->setBuddy(m_lines);
    m_logToFile = Make<QCheckBox>(this, 9019, "Log output to a &file?");
    m_fileLabel = Make<QLabel>(this, 9022, "File:");
    m_file = Make<QLineEdit>(this, 9020);
    m_browse = Make<QPushButton>(this, 9021, "&Browse");
    m_projDir = Make<QCheckBox>(this, 9028, "Log output to &project directory?");
    m_flush = Make<QCheckBox>(this, 9029, "&Commit output to disk immediately?");
    m_flushNote = Make<QLabel>(this, 9079, "(Slower, but no line is lost if the program stops unexpectedly.)");
    m_debug = Make<QCheckBox>(this, 9023, "Enable logging &debug data to a file?");
    m_debugLabel = Make<QLabel>(this, 9024, "File:");
    m_debugFile = Make<QLineEdit>(this, 9025);
    m_debugBrowse = Make<QPushButton>(this, 9026, "Browse");
    m_debugNote = Make<QLabel>(this, 9118, "(The raw data exchanged with the device, for diagnosis.)");
    m_logOffNote = Make<QLabel>(this, 9119);
    m_debugOffNote = Make<QLabel>(this, 9120);
    m_flushNote->setWordWrap(true);
    m_debugNote->setWordWrap(true);
    for (QLabel* note : {m_logOffNote, m_debugOffNote})
    {
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: #a00000;"));
        note->setVisible(false);
    }

    int row = 0;
    grid->addWidget(m_unlimited, row++, 0, 1, 3);
    grid->addWidget(m_linesLabel, row, 0);
    grid->addWidget(m_lines, row++, 1);
    grid->addWidget(m_logToFile, row++, 0, 1, 3);
    grid->addWidget(m_logOffNote, row++, 1, 1, 2);
    grid->addWidget(m_fileLabel, row, 0);
    grid->addWidget(m_file, row, 1);
    grid->addWidget(m_browse, row++, 2);
    grid->addWidget(m_projDir, row++, 1, 1, 2);
    grid->addWidget(m_flush, row++, 1, 1, 2);
    grid->addWidget(m_flushNote, row++, 1, 1, 2);
    grid->addWidget(m_debug, row++, 0, 1, 3);
    grid->addWidget(m_debugOffNote, row++, 1, 1, 2);
    grid->addWidget(m_debugLabel, row, 0);
    grid->addWidget(m_debugFile, row, 1);
    grid->addWidget(m_debugBrowse, row++, 2);
    grid->addWidget(m_debugNote, row++, 1, 1, 2);
    grid->setRowStretch(row, 1);

    connect(m_unlimited, &QCheckBox::clicked, this, [this] { OnUnlimited(); });
    connect(m_logToFile, &QCheckBox::clicked, this, [this] { OnLogToFile(); });
    connect(m_debug, &QCheckBox::clicked, this, [this] { OnDebugData(); });
    connect(m_browse, &QPushButton::clicked, this,
            [this]
            {
                BrowseFor(m_file, "txt", "Text files (*.txt);;Log files (*.log);;All Files (*)",
                          "Choose a log file");
            });
    connect(m_debugBrowse, &QPushButton::clicked, this,
            [this] { BrowseFor(m_debugFile, "dat", "Data files (*.dat);;All Files (*)", "Choose a debug data file"); });
}

void COutputPage::OnInitDialog()
{
    const OutputSettings& settings = OutputSettings::GetInstance();
    m_lineCount = settings.outputLines;
    if (m_lineCount < kMinLines || m_lineCount > kMaxLines)
        m_lineCount = kShownForOutOfRange;
    m_unlimitedValue = settings.unlimitedOutput;
    m_logFileName = settings.logFileName;
    m_logToFileValue = settings.logToFile;
    m_flushValue = settings.flushToFile;
    m_projDirValue = settings.logToProjDir;
    m_debugValue = settings.enableDebugLogging;
    m_debugFileName = settings.debugLoggingFilename;
    ShowOffForRun(*m_logOffNote, settings.logToFileOffForRun);
    ShowOffForRun(*m_debugOffNote, settings.debugLoggingOffForRun);
    ToControls();
    OnUnlimited();
    OnLogToFile();
    OnDebugData();
}

void COutputPage::ToControls()
{
    m_unlimited->setChecked(m_unlimitedValue);
    m_lines->setText(QString::number(m_lineCount));
    m_logToFile->setChecked(m_logToFileValue);
    m_file->setText(m_logFileName.ToQString());
    m_projDir->setChecked(m_projDirValue);
    m_flush->setChecked(m_flushValue);
    m_debug->setChecked(m_debugValue);
    m_debugFile->setText(m_debugFileName.ToQString());
}

void COutputPage::OnUnlimited()
{
    const bool limited = !m_unlimited->isChecked();
    m_lines->setEnabled(limited);
    m_linesLabel->setEnabled(limited);
    if (limited)
        Focus(m_lines);
}

void COutputPage::OnLogToFile()
{
    const bool on = m_logToFile->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_file), static_cast<QWidget*>(m_fileLabel),
                       static_cast<QWidget*>(m_browse), static_cast<QWidget*>(m_projDir),
                       static_cast<QWidget*>(m_flush), static_cast<QWidget*>(m_flushNote)})
        w->setEnabled(on);
    if (on)
        Focus(m_file);
}

void COutputPage::OnDebugData()
{
    const bool on = m_debug->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_debugFile), static_cast<QWidget*>(m_debugLabel),
                       static_cast<QWidget*>(m_debugBrowse), static_cast<QWidget*>(m_debugNote)})
        w->setEnabled(on);
    if (on)
        Focus(m_debugFile);
}

void COutputPage::FocusLogFile()
{
    m_logToFileValue = true;
    m_logToFile->setChecked(true);
    OnLogToFile();
}

bool COutputPage::event(QEvent* event)
{
    static const std::uint32_t focusMessage = zyn::RegisterWindowMessage(kFocusMessage);
    if (focusMessage != 0 && static_cast<std::uint32_t>(event->type()) == focusMessage)
    {
        FocusLogFile();
        event->accept();
        return true;
    }
    return PreferencePage::event(event);
}

void COutputPage::BrowseFor(QLineEdit* edit, const char* suffix, const char* filter, const char* title)
{
    QFileDialog dialog(window(), QString::fromUtf8(title), edit->text(), QString::fromUtf8(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString::fromUtf8(suffix));
    dialog.selectFile(edit->text());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        edit->setText(dialog.selectedFiles().first());
}

bool COutputPage::OnApply()
{
    const QByteArray text = m_lines->text().trimmed().toUtf8();
    const zyn::ParsedInteger parsed = zyn::ParseSigned(text.constData(), 10);
    const bool whole = !text.isEmpty() && *parsed.end == '\0' && !parsed.overflow;
    const int lines = static_cast<std::int32_t>(parsed.bits);
    if (!whole || lines < kMinLines || lines > kMaxLines)
    {
        zyn::AfxMessageBox(CString::Formatted("Please enter an integer between %d and %d.", kMinLines, kMaxLines),
                           zyn::MB_ICONEXCLAMATION);
        Focus(m_lines);
        return false;
    }
    OutputSettings& settings = OutputSettings::GetInstance();
    // The user's new choice is tried from the next line on; left as it was,
    // a file that failed in this run stays off for the run.
    if (m_logToFile->isChecked() != settings.logToFile || m_file->text() != settings.logFileName.ToQString() ||
        m_projDir->isChecked() != settings.logToProjDir)
        settings.logToFileOffForRun.Empty();
    if (m_debug->isChecked() != settings.enableDebugLogging ||
        m_debugFile->text() != settings.debugLoggingFilename.ToQString())
        settings.debugLoggingOffForRun.Empty();

    m_lineCount = lines;
    m_unlimitedValue = m_unlimited->isChecked();
    m_logToFileValue = m_logToFile->isChecked();
    m_projDirValue = m_projDir->isChecked();
    m_logFileName = CString::FromQString(m_file->text());
    m_flushValue = m_flush->isChecked();
    m_debugValue = m_debug->isChecked();
    m_debugFileName = CString::FromQString(m_debugFile->text());

    settings.unlimitedOutput = m_unlimitedValue;
    settings.outputLines = m_lineCount;
    settings.logToFile = m_logToFileValue;
    settings.logToProjDir = m_projDirValue;
    settings.logFileName = m_logFileName;
    settings.flushToFile = m_flushValue;
    settings.enableDebugLogging = m_debugValue;
    settings.debugLoggingFilename = m_debugFileName;
    return true;
}
