#pragma once

#include "app/tools/CSelectionView.h"
#include "platform/CString.h"
#include "platform/WholeRecordFile.h"

#include <string_view>

class LayoutPage;
class ProjectorControlDocument;

// The projector-control view: the document's pages, listed under the tool's
// item in the project bar's tool tree, and the page commands: read, send
// changed, send all, immediate or manual mode, hex display, recording a
// batch file, saving and restoring the panel's settings.
class ProjrCtrlView : public CSelectionView
{
public:
    static constexpr std::uint32_t kToggleMode = 42003;
    static constexpr std::uint32_t kRead = 10106;
    static constexpr std::uint32_t kSendChanged = 10107;
    static constexpr std::uint32_t kSendAll = 42006;
    static constexpr std::uint32_t kToggleHex = 32790;
    static constexpr std::uint32_t kRecord = 42007;
    static constexpr std::uint32_t kStopRecording = 42008;
    static constexpr std::uint32_t kRunBatch = 42014;
    static constexpr std::uint32_t kSaveSettings = 42012;
    static constexpr std::uint32_t kRestoreSettings = 42011;
    static constexpr const char* kNoPageText = "Unable to perform this action.";
    // A settings file holds the fields whose names begin with this (any case).
    static constexpr const char* kSettingsPrefix = "pc";
    static bool IsSettingsField(const CString& name);

    explicit ProjrCtrlView(QWidget* parent = nullptr);
    ~ProjrCtrlView() override;

    // The one view, or null.
    static ProjrCtrlView* Get();

    void OnInitialUpdate() override;
    void OnActivateView(bool activate, zyn::View* activateView, zyn::View* deactiveView) override;

    void OnToggleMode();
    void OnToggleHex();
    void OnRead();
    void OnSendChanged();
    void OnSendAll();
    void OnRecord();
    void OnStopRecording();
    void OnRunBatch();
    void OnSaveSettings();
    void OnRestoreSettings();

    // The current page's pending edits into their fields; false, with the
    // message, when the current page is no layout page.
    bool CommitCurrentPageEdits();
    // The same without the message when the current page has no fields.
    void CommitPendingEdits();

    // Recording into `path` (created anew); false after the file error box.
    bool StartRecording(const CString& path);
    // Ends the recording; the file joins the batch page's recent files.
    void StopRecording();
    // Adds one whole record to the file being recorded. One that cannot be
    // written (a full disk) ends the recording with one box; the file keeps
    // the whole records before it, so it still runs.
    void Record(std::string_view record);
    bool IsRecording() const { return m_recording.IsOpen(); }
    const CString& GetRecordingPath() const { return m_recordingPath; }

    // The panel's "pc" fields into `path`; false (the old file kept) after
    // the error box. Written, it is the tool's current settings file.
    bool SaveSettings(const CString& path);
    // The fields of a settings file; nothing is sent to the device. Read, it
    // is the tool's current settings file.
    bool RestoreSettings(const CString& path);
    // The settings file dialog (a save dialog when `save`); empty when the
    // user cancelled.
    CString ChooseSettingsFile(bool save) const;

    bool IsImmediate() const { return m_immediate; }
    bool IsHex() const { return m_hex; }

private:
    ProjectorControlDocument* Document() const;
    // The current page when it is a layout page; otherwise null after the
    // message.
    LayoutPage* LayoutPageOrSay() const;
    CString SettingsFolder() const;

    bool m_immediate = true;
    CString m_recordingPath;
    zyn::WholeRecordFile m_recording;
    bool m_hex = false;
};
