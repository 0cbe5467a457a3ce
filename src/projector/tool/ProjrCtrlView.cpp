/*
 * Carries out the page commands of the projector-control window. The constructor ties command
 * numbers to handlers and to rules that enable or check them, and OnInitialUpdate then fills the
 * view from the document and picks the opening page. The read and send handlers commit the current
 * page's pending edits and pass the work to the document's page producer, while settings files are
 * written from and read into the shared field list. Recording takes whole records through Record
 * until StopRecording or a failed write ends it. The document, the tool and a layout page may each
 * be absent, so handlers test for them before use.
 */
#include "projector/tool/ProjrCtrlView.h"

#include "app/shell/CProjMgrApp.h"
#include "app/shell/MainFrameHost.h"
#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/pages/LayoutPage.h"
#include "layout/parser/ValueFormat.h"
#include "persist/archive/CArchive.h"
#include "persist/archive/CArchiveException.h"
#include "platform/AtomicFile.h"
#include "platform/MessageBoxService.h"
#include "platform/RegularFileStream.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"
#include "projector/autolock/BuiltInButtonCommands.h"
#include "projector/batch/BatchFilePage.h"
#include "projector/executor/IProjectorHost.h"
#include "projector/tool/FileDialogService.h"
#include "projector/tool/ProjectorControlDocument.h"
#include "projector/tool/ProjrCtrlTool.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace
{
// Set by the constructor and cleared by the destructor of the view it points to; the pointer does
// not own the view.
ProjrCtrlView* g_view = nullptr;

constexpr const char* kSection = "ProjectorControl";
constexpr const char* kSettingsFilter =
    "Projector Settings (*.projectorsettings)|*.projectorsettings|All Files (*.*)|*.*||";

// With no application object the answer is false, so messages are held back only when the
// application itself reports a batch run.
bool Silent()
{
    CProjMgrApp* app = CProjMgrApp::Get();
    return app && app->IsBatch();
}

// A file that could not be opened or written, as the system says why.
void ReportFileError(const CString& path, const char* action, const std::string& why)
{
    zyn::MessageBox(CString::Formatted("%s could not be %s.\n%s", path.GetString(), action, why.c_str()),
                    zyn::MB_OK | zyn::MB_ICONEXCLAMATION);
}

QVProject* Project()
{
    ProjrCtrlTool* tool = ProjrCtrlTool::Get();
    return tool ? tool->GetProject() : nullptr;
}
} // namespace

ProjrCtrlView* ProjrCtrlView::Get()
{
    return g_view;
}

ProjrCtrlView::ProjrCtrlView(QWidget* parent) : CSelectionView(parent)
{
    g_view = this;
    // A profile without this entry yields 1, so the view starts in immediate mode; only a stored 0
    // selects manual mode.
    m_immediate = zyn::GetProfile().GetProfileInt(kSection, "Mode", 1) != 0;
    m_hex = zyn::GetProfile().GetProfileInt("Settings", "ShowHex", 0) != 0;
    // The hex switch belongs to ValueFormat, not to this view, so the stored choice has to be
    // applied there as well as kept in m_hex.
    ValueFormat::SetHexDisplay(m_hex);
    SetListWidth(125);
    SetMargin(0);
    SetFullScreenLines(false);
    SetToolTreeMode(ProjrCtrlTool::Get());

    OnCommand(kToggleMode, [this] { OnToggleMode(); });
    zyn::CommandTarget::OnUpdate(kToggleMode,
                                 [this](zyn::CmdUI& cmdUI) { cmdUI.SetCheck(m_immediate ? 1 : 0); });
    OnCommand(kRead, [this] { OnRead(); });
    zyn::CommandTarget::OnUpdate(kRead, [](zyn::CmdUI& cmdUI) { cmdUI.Enable(true); });
    OnCommand(kSendChanged, [this] { OnSendChanged(); });
    // The command is available only in manual mode; m_immediate is read at each update, so a mode
    // switch takes effect without further calls.
    zyn::CommandTarget::OnUpdate(kSendChanged, [this](zyn::CmdUI& cmdUI) { cmdUI.Enable(!m_immediate); });
    OnCommand(kSendAll, [this] { OnSendAll(); });
    // Only a panel page has fields to send; the I2C Command and Batch pages
    // would only answer "Unable to perform this action.".
    zyn::CommandTarget::OnUpdate(kSendAll, [this](zyn::CmdUI& cmdUI)
                                 { cmdUI.Enable(dynamic_cast<LayoutPage*>(GetCurrentPage()) != nullptr); });
    OnCommand(kToggleHex, [this] { OnToggleHex(); });
    zyn::CommandTarget::OnUpdate(kToggleHex, [this](zyn::CmdUI& cmdUI) { cmdUI.SetCheck(m_hex ? 1 : 0); });
    OnCommand(kRecord, [this] { OnRecord(); });
    // This and the stop command test the same state in opposite senses, so one of the two is
    // always enabled and the other disabled.
    zyn::CommandTarget::OnUpdate(kRecord, [this](zyn::CmdUI& cmdUI) { cmdUI.Enable(!IsRecording()); });
    OnCommand(kStopRecording, [this] { OnStopRecording(); });
    zyn::CommandTarget::OnUpdate(kStopRecording, [this](zyn::CmdUI& cmdUI) { cmdUI.Enable(IsRecording()); });
    OnCommand(kRunBatch, [this] { OnRunBatch(); });
    zyn::CommandTarget::OnUpdate(kRunBatch,
                                 [this](zyn::CmdUI& cmdUI)
                                 {
                                     ProjectorControlDocument* document = Document();
                                     cmdUI.Enable(document && document->GetBatchPage());
                                 });
    OnCommand(kSaveSettings, [this] { OnSaveSettings(); });
    zyn::CommandTarget::OnUpdate(kSaveSettings, [](zyn::CmdUI& cmdUI) { cmdUI.Enable(true); });
    OnCommand(kRestoreSettings, [this] { OnRestoreSettings(); });
    zyn::CommandTarget::OnUpdate(kRestoreSettings, [](zyn::CmdUI& cmdUI) { cmdUI.Enable(true); });
}

ProjrCtrlView::~ProjrCtrlView()
{
    // The file is closed directly rather than through StopRecording, so destroying the view shows
    // no box and does not touch the batch page or its recent files.
    m_recording.Close();
    // The check keeps a view constructed later registered when an earlier one is destroyed after
    // it.
    if (g_view == this)
        g_view = nullptr;
}

// Null both when the view has no document and when the document is of another type; callers must
// handle that.
ProjectorControlDocument* ProjrCtrlView::Document() const
{
    return dynamic_cast<ProjectorControlDocument*>(GetDocument());
}

void ProjrCtrlView::OnInitialUpdate()
{
    ProjectorControlDocument* document = Document();
    if (document)
    {
        // The producer gets its mode and an empty set of changed fields before the pages are
        // added, so the pages start under the view's mode with nothing counted as changed.
        FieldProducer& producer = document->GetPageProducer();
        producer.SetMode(m_immediate ? FieldProducer::kImmediate : FieldProducer::kDeferred);
        producer.ClearChangedFields();
        document->AddPagesToView(*this);
    }
    CSelectionView::OnInitialUpdate();
    FieldList::GetInstance().SetValue("_ImmediateMode", Value(m_immediate ? 1 : 0));
    if (zyn::MdiChildFrame* frame = GetParentFrame())
        frame->showMaximized();
    if (!document)
        return;
    // The batch page is created here whichever page is selected below, so it does not depend on
    // the user opening it first.
    if (CSelectionPage* batch = document->GetBatchPage())
        CreatePage(*batch);
    // A requested batch run opens on the batch page; otherwise the window
    // opens on the panel, the first page a file gave, not on the automatic
    // pages listed ahead of the files' pages.
    ProjrCtrlTool* tool = ProjrCtrlTool::Get();
    // With the pages automatic, panel, batch in that order, a normal start finds the panel and
    // selects index 1, while a requested batch run selects index 2. If no page of the wanted type
    // exists, nothing is selected here.
    const bool runBatch = tool && tool->IsRunBatchRequested();
    const std::vector<CSelectionPage*>& pages = GetPages();
    const auto first = std::find_if(pages.begin(), pages.end(),
                                    [runBatch](CSelectionPage* page)
                                    {
                                        return runBatch ? dynamic_cast<BatchFilePage*>(page) != nullptr
                                                        : dynamic_cast<LayoutPage*>(page) != nullptr;
                                    });
    if (first != pages.end())
        SelectPage(static_cast<int>(first - pages.begin()), true);
}

void ProjrCtrlView::OnActivateView(bool activate, zyn::View* activateView, zyn::View* deactiveView)
{
    CSelectionView::OnActivateView(activate, activateView, deactiveView);
    if (!activate)
        return;
    // Another tool may have switched the display while this one was away.
    const bool hex = zyn::GetProfile().GetProfileInt("Settings", "ShowHex", 0) != 0;
    // Applied even when m_hex already agrees, because the display switch is shared and may have
    // changed apart from this view's copy. The pages are refreshed only when the stored value
    // differs from m_hex.
    ValueFormat::SetHexDisplay(hex);
    if (hex != m_hex)
    {
        m_hex = hex;
        if (ProjectorControlDocument* document = Document())
            document->RefreshAllPages();
    }
    BuiltInButtonCommands::Install();
}

LayoutPage* ProjrCtrlView::LayoutPageOrSay() const
{
    if (auto* page = dynamic_cast<LayoutPage*>(GetCurrentPage()))
        return page;
    // In a batch run the message is left out, since a box would wait for somebody to answer it;
    // the caller still gets null and must stop.
    if (!Silent())
        zyn::MessageBox(kNoPageText, zyn::MB_OK | zyn::MB_ICONINFORMATION);
    return nullptr;
}

// The length test comes first so that a name shorter than the prefix fails. With the prefix "pc",
// "PCGamma" and "pc" itself pass, while "p" and "xpc" do not.
bool ProjrCtrlView::IsSettingsField(const CString& name)
{
    const int length = static_cast<int>(std::strlen(kSettingsPrefix));
    return name.GetLength() >= length && name.Left(length).CompareNoCase(kSettingsPrefix) == 0;
}

void ProjrCtrlView::CommitPendingEdits()
{
    if (auto* page = dynamic_cast<LayoutPage*>(GetCurrentPage()))
        page->CommitEdits();
}

bool ProjrCtrlView::CommitCurrentPageEdits()
{
    LayoutPage* page = LayoutPageOrSay();
    if (!page)
        return false;
    page->CommitEdits();
    return true;
}

// Works in the same order as the two send commands: the link is asked first, then the document and
// page are looked up, and only then are edits committed. Any early return therefore leaves the
// page's pending edits as they were.
void ProjrCtrlView::OnRead()
{
    // Nothing of the page is taken or dropped: the same command works once
    // the download that holds the link has ended.
    if (IProjectorHost::RefusedOnCurrentLink("Read from Projector"))
        return;
    ProjectorControlDocument* document = Document();
    LayoutPage* page = LayoutPageOrSay();
    if (!page || !document)
        return;
    page->CommitEdits();
    document->GetPageProducer().RequestRefresh(page);
}

// The current page must be a layout page so that its edits can be committed, but SendChangedFields
// takes no page: what is sent is decided by the producer's record of changes.
void ProjrCtrlView::OnSendChanged()
{
    // Nothing of the page is taken or dropped: the same command works once
    // the download that holds the link has ended.
    if (IProjectorHost::RefusedOnCurrentLink("Send Changed Data"))
        return;
    ProjectorControlDocument* document = Document();
    LayoutPage* page = LayoutPageOrSay();
    if (!page || !document)
        return;
    page->CommitEdits();
    document->GetPageProducer().SendChangedFields();
}

// Unlike the send of changed data, this passes the current page to the producer, and it is enabled
// in both modes.
void ProjrCtrlView::OnSendAll()
{
    // Nothing of the page is taken or dropped: the same command works once
    // the download that holds the link has ended.
    if (IProjectorHost::RefusedOnCurrentLink("Send All Data of the Page"))
        return;
    ProjectorControlDocument* document = Document();
    LayoutPage* page = LayoutPageOrSay();
    if (!page || !document)
        return;
    page->CommitEdits();
    document->GetPageProducer().SendAllFields(page);
}

void ProjrCtrlView::OnToggleMode()
{
    ProjectorControlDocument* document = Document();
    auto* page = dynamic_cast<LayoutPage*>(GetCurrentPage());
    // On the way from manual to immediate, pending edits are committed while the producer is still
    // in deferred mode. The clear after the mode change then empties the list of changes, so these
    // edits do not stay listed as changed.
    if (page && !m_immediate)
        page->CommitEdits();
    m_immediate = !m_immediate;
    if (document)
    {
        FieldProducer& producer = document->GetPageProducer();
        producer.SetMode(m_immediate ? FieldProducer::kImmediate : FieldProducer::kDeferred);
        producer.ClearChangedFields();
        // On the way to manual mode the commit waits until the producer is deferred. The second
        // clear removes what this commit added, so the next send of changed data starts from edits
        // made after the switch.
        if (page && !m_immediate)
        {
            page->CommitEdits();
            producer.ClearChangedFields();
        }
    }
    zyn::GetProfile().WriteProfileInt(kSection, "Mode", m_immediate ? 1 : 0);
    FieldList::GetInstance().SetValue("_ImmediateMode", Value(m_immediate ? 1 : 0));
}

void ProjrCtrlView::OnToggleHex()
{
    // The new state is the opposite of the stored value, not of m_hex, so a change made by another
    // tool is respected: a stored 0 gives true and writes 1.
    const bool hex = zyn::GetProfile().GetProfileInt("Settings", "ShowHex", 0) == 0;
    m_hex = hex;
    zyn::GetProfile().WriteProfileInt("Settings", "ShowHex", hex ? 1 : 0);
    ValueFormat::SetHexDisplay(hex);
    FieldList::GetInstance().SetValue("_IsHex", Value(hex));
    if (ProjectorControlDocument* document = Document())
        document->RefreshAllPages();
}

bool ProjrCtrlView::StartRecording(const CString& path)
{
    // An existing file is emptied on opening. The path is remembered only after success, so a
    // failed start leaves the previous recording path in place.
    if (!m_recording.Open(path.str(), zyn::WholeRecordFile::Mode::Truncate))
    {
        ReportFileError(path, "created", m_recording.ErrorText());
        return false;
    }
    m_recordingPath = path;
    return true;
}

void ProjrCtrlView::StopRecording()
{
    // A second call does nothing, so the recent list and the failure box are reached once for each
    // recording.
    if (!m_recording.IsOpen())
        return;
    m_recording.Close();
    // Also after a failed write: the file holds whole commands and runs.
    if (ProjectorControlDocument* document = Document())
        if (auto* batch = dynamic_cast<BatchFilePage*>(document->GetBatchPage()))
            batch->AddRecentFile(m_recordingPath);
    if (m_recording.Failed())
        zyn::MessageBox(CString::Formatted("%s could not be written.\n%s\nThe recording has stopped; the file "
                                           "keeps the commands recorded before.",
                                           m_recordingPath.GetString(), m_recording.ErrorText().c_str())
                            .GetString(),
                        zyn::MB_OK | zyn::MB_ICONEXCLAMATION);
}

void ProjrCtrlView::Record(std::string_view record)
{
    // Closed first, then told: the box runs an event loop, and nothing in it
    // may write to a file that has failed.
    if (m_recording.IsOpen() && !m_recording.Write(record))
        StopRecording();
}

void ProjrCtrlView::OnRecord()
{
    FileDialogRequest request;
    request.save = true;
    request.title = "Create New Batch File";
    request.defaultExtension = "bf";
    request.fileName = "NewBatchFile.bf";
    request.filter = "Batch Files (*.bf)|*.bf|All Files (*.*)|*.*||";
    request.confirmOverwrite = true;
    // Without a project, or with an empty library path, the request's folder is left unset.
    if (QVProject* project = Project(); project && !project->GetLibraryPath().IsEmpty())
        request.folder = project->GetLibraryPath() + "Batch";
    const CString path = GetFileDialogService().ChooseFile(request, CProjMgrApp::MainWindow());
    if (!path.IsEmpty())
        StartRecording(path);
}

void ProjrCtrlView::OnStopRecording()
{
    StopRecording();
}

void ProjrCtrlView::OnRunBatch()
{
    ProjectorControlDocument* document = Document();
    auto* batch = document ? dynamic_cast<BatchFilePage*>(document->GetBatchPage()) : nullptr;
    if (!batch)
        return;
    // The button is handed over for the menu; without a tool the batch page gets null instead.
    // Nothing is run from here directly.
    ProjrCtrlTool* tool = ProjrCtrlTool::Get();
    batch->ShowRecentMenu(tool ? tool->GetRunButton() : nullptr);
}

CString ProjrCtrlView::SettingsFolder() const
{
    QVProject* project = Project();
    return project ? project->GetDirectory() : CString();
}

bool ProjrCtrlView::SaveSettings(const CString& path)
{
    // The fields are first serialized into memory, so an archive error returns before the target
    // file has been touched.
    std::ostringstream bytes(std::ios::out | std::ios::binary);
    try
    {
        CArchive archive(bytes, path);
        FieldList::GetInstance().Serialize(archive, kSettingsPrefix);
        // Closed inside the try block, so that an error raised while finishing the archive is also
        // caught and the buffer is complete before it is written out.
        archive.Close();
    }
    catch (const CArchiveException& error)
    {
        zyn::MessageBox(error.GetErrorMessage().GetString(), zyn::MB_OK | zyn::MB_ICONEXCLAMATION);
        return false;
    }
    // Written beside the target and renamed over it: a failed save leaves
    // the old file as it was, and a link or the file's mode stays.
    int why = 0;
    if (!zyn::AtomicFile::Replace(std::filesystem::path(path.str()), bytes.view(), &why))
    {
        ReportFileError(path, "written", std::strerror(why));
        return false;
    }
    // Reached only after the file has been replaced; a failed save leaves the tool's current
    // settings file and its unsaved state alone.
    if (ProjrCtrlTool* tool = ProjrCtrlTool::Get())
        tool->OnSettingsFile(path);
    return true;
}

bool ProjrCtrlView::RestoreSettings(const CString& path)
{
    // A FIFO under the name is refused, not waited on.
    zyn::RegularFileStream file(path.str());
    if (!file.is_open())
    {
        ReportFileError(path, "opened", file.ErrorText());
        return false;
    }
    try
    {
        CArchive archive(file, path);
        FieldList::GetInstance().Serialize(archive);
    }
    catch (const CArchiveException& error)
    {
        zyn::MessageBox(error.GetErrorMessage().GetString(), zyn::MB_OK | zyn::MB_ICONEXCLAMATION);
        // Reading may have changed some fields before the error, and nothing rolls them back, so
        // the pages are redrawn to match what the fields now hold. The tool is not told of the
        // file.
        if (ProjectorControlDocument* document = Document())
            document->RefreshAllPages();
        return false;
    }
    // The pages show the values; the device hears of them when the page is sent.
    if (ProjectorControlDocument* document = Document())
        document->RefreshAllPages();
    if (ProjrCtrlTool* tool = ProjrCtrlTool::Get())
        tool->OnSettingsFile(path);
    return true;
}

CString ProjrCtrlView::ChooseSettingsFile(bool save) const
{
    FileDialogRequest request;
    request.save = save;
    request.defaultExtension = "projectorsettings";
    request.filter = kSettingsFilter;
    // One flag drives both checks: saving asks before overwriting and accepts a new name, while
    // restoring requires a file that exists.
    request.confirmOverwrite = save;
    request.mustExist = !save;
    request.folder = SettingsFolder();
    return GetFileDialogService().ChooseFile(request, CProjMgrApp::MainWindow());
}

void ProjrCtrlView::OnSaveSettings()
{
    const CString path = ChooseSettingsFile(true);
    if (!path.IsEmpty())
        SaveSettings(path);
}

void ProjrCtrlView::OnRestoreSettings()
{
    const CString path = ChooseSettingsFile(false);
    if (!path.IsEmpty())
        RestoreSettings(path);
}
