#pragma once

#ifndef Q_MOC_RUN
#include "app/shell/waits/WaitTexts.h"
#include "flash/loader/LoaderNotices.h"
#include "flash/programming/FlashProgrammer.h"
#include "flash/programming/FlashProgressSink.h"
#include "links/core/I2C.h"
#include "links/core/LinkClaims.h"
#endif

#include "platform/gui/View.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace zyn
{
class GuiWaitScope;
}

class CMRUComboBox;
class FlatProgressBar;
class ProjMgrIF;
class StatusLine;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The flash loader's form ("Flash Download"): the image, the download mode
// and its options, the flash type, the region and checksums, the part found,
// the link, the Start button and the progress of a download. It runs the
// download on the GUI thread and shows its progress here and in the main
// window's status bar.
class CFlashLdrView : public zyn::View, public FlashProgressSink, public I2CSettingsListener
{
    Q_OBJECT

public:
    // Control ids of the form.
    enum Control
    {
        kStatus = 6001,
        kImageCombo = 5002,
        kBrowse = 5006,
        kStartDownload = 6004,
        kSkipBootLoader = 6009,
        kRegionStart = 6010,
        kRegionSize = 6011,
        kExpected = 6012,
        kReturned = 6013,
        kRangeMode = 6014,
        kInterface = 6015,
        kRangeStart = 6016,
        kRangeEnd = 6017,
        kAsicFlash = 6018,
        kBootLoaderSize = 6019,
        kCompleteMode = 6024,
        kPartialMode = 6025,
        kEraseAll = 6026,
        kSecondStatus = 6027,
        kManufacturerId = 6031,
        kDeviceId = 6032,
        kDetails = 6033,
        kSerialFlash = 6034,
        kResetBus = 6065,
        kProgress = 6116,
        kImageLabel = 6100,
        kOptionGroup = 6101,
        kRangeCaption = 6102,
        kFlashTypeGroup = 6103,
    };
    static constexpr std::uint32_t kDialogId = 6007;
    static constexpr const char* kFileFilter =
        "Flash Image Files (*.img);;FPGA Image Files (*.spif *.bml *.fpga *.rpd);;All Files (*)";
    // Least time between two repaints of the progress while a download runs (ms).
    static constexpr std::uint32_t kRepaintInterval = 100;
    // How long a refusal, or a text told about a wait of the download (the
    // board silent, a click not done), stays in the main window's status bar
    // before the download's progress takes it back (ms).
    static constexpr std::uint32_t kToldShownTime = 5000;
    // Who the user is told holds the link while a download runs.
    static constexpr const char* kHolderText = "the Flash Loader";
    // What the status bar says is waited for while a download runs.
    static constexpr const char* kWaitText = "the Flash Loader's download";

    // Chooses an image to open (tests put their own in): the current path in,
    // the chosen one out, "" when cancelled.
    using FileChooser = std::function<CString(QWidget* owner, const CString& current, const CString& folder)>;
    static void SetFileChooser(FileChooser chooser);

    CFlashLdrView();
    ~CFlashLdrView() override;

    void OnInitialUpdate() override;
    void OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject* hintObject) override;

    // The Start Download button.
    void OnStartDownload();
    void OnResetBus();
    void OnBrowse();
    void OnDetails();
    bool IsDownloading() const { return m_downloading; }
    I2C* GetTransport() const { return m_transport.get(); }
    // The physical link of the transport.
    const zyn::LinkIdentity& GetLinkIdentity() const { return m_link; }
    FlashProgrammer& GetProgrammer() { return m_programmer; }
    // Pushes the progress texts to the window now.
    void Present();

    // I2CSettingsListener: a new link, unless a download holds the old one;
    // then when it ends.
    void OnI2CSettingsChanged() override;

    // FlashProgressSink
    void SetStatus(const CString& text) override;
    void SetSecondStatus(const CString& text) override;
    void SetProgressRange(int low, int high) override;
    void SetProgressPos(int pos) override;
    void EnableControls(bool enable) override;
    void Pump() override;
    void Log(const CString& line, LogStyle style = LogStyle::Normal) override;
    void SetInterfaceText(const CString& text) override;
    void SetIdTexts(const CString& manufacturer, const CString& device) override;
    void SetExpectedChecksum(const CString& text) override;
    void SetReturnedChecksum(const CString& text) override;
    void SetRegion(std::uint32_t start, std::uint32_t length) override;
    void RangeMoved(std::uint32_t start, std::uint32_t end) override;
    void FocusBootLoaderSize() override;
    void LogSectorDiff(const std::uint8_t* data, std::size_t count, const std::uint8_t* cached) override;
    void DownloadStarting() override;
    void DownloadFinished() override;

    // The boot-loader size in bytes the list stands at.
    std::uint32_t BootLoaderSize() const { return m_bootLoaderSize; }
    // Enables the controls the mode uses.
    void EnableByMode();

private:
    void BuildForm();
    ProjMgrIF* Tool() const;
    // Copies the defaults into the controls.
    void ShowValues();
    void FillBootLoaderList(const CString& text);
    void UpdateRegion();
    FlashDownloadOptions TakeOptions() const;
    void MakeTransport();
    void MarkChanged();
    // The tool's channel; the null stream without the tool.
    tostream& Channel() const;
    // A told text (LoaderNotices) in the status line, or during a download
    // left in the main window's status bar for kToldShownTime.
    void ShowTold(const CString& text);
    // Whether the main window's status bar keeps a told text over the
    // download's progress: a refusal for a while, and for the rest of the
    // download what is kept until its end (a close asked for meanwhile).
    bool StatusBarHeld() const;
    // The main window's texts about the GUI thread's waits, or null.
    static zyn::WaitTexts* ShellWaitTexts();

    void OnImageChanged(const CString& text);
    void OnModeChanged(int mode);
    void OnSkipChanged();
    void OnBootLoaderSelected(int index);
    void OnBootLoaderTyped(const QString& text);
    void OnRangeTyped();
    void OnFlashTypeChanged(int type);

    // Controls.
    CMRUComboBox* m_image = nullptr;
    QPushButton* m_browse = nullptr;
    QLabel* m_imageLabel = nullptr;
    QWidget* m_optionGroup = nullptr;
    QRadioButton* m_partial = nullptr;
    QRadioButton* m_complete = nullptr;
    QRadioButton* m_range = nullptr;
    QCheckBox* m_skip = nullptr;
    QComboBox* m_bootSize = nullptr;
    QCheckBox* m_eraseAll = nullptr;
    QLabel* m_rangeCaption = nullptr;
    QLineEdit* m_rangeStart = nullptr;
    QLineEdit* m_rangeEnd = nullptr;
    QWidget* m_flashTypeGroup = nullptr;
    QRadioButton* m_asic = nullptr;
    QRadioButton* m_serial = nullptr;
    QLineEdit* m_regionStart = nullptr;
    QLineEdit* m_regionSize = nullptr;
    QLineEdit* m_expected = nullptr;
    QLineEdit* m_returned = nullptr;
    QLabel* m_manufacturer = nullptr;
    QLabel* m_device = nullptr;
    QPushButton* m_details = nullptr;
    QLabel* m_interface = nullptr;
    QPushButton* m_resetBus = nullptr;
    QPushButton* m_start = nullptr;
    StatusLine* m_status = nullptr;
    StatusLine* m_second = nullptr;
    FlatProgressBar* m_progress = nullptr;
    QPointer<FlatProgressBar> m_statusBarProgress;

    std::unique_ptr<I2C> m_transport;
    zyn::LinkIdentity m_link;
    // The link while a download holds it, and the refusals it has seen told.
    zyn::LinkClaims::Claim m_claim;
    const LoaderNotices m_notices{[this]() -> tostream& { return Channel(); },
                                  [this](const CString& text) { ShowTold(text); }};
    unsigned m_refusalsTold = 0;
    bool m_statusBarHeld = false;
    CString m_statusBarText; // the last step of a download shown in the main window's status bar
    std::uint32_t m_statusBarHeldSince = 0;
    // A text told about the download's wait (the board silent, a click not
    // done) that the status bar is held for.
    QString m_heldTold;
    FlashProgrammer m_programmer;
    // The download as one of the GUI thread's waits, from its start to its
    // end: a close of this window or of the main window, another project or
    // a link settings change asked for meanwhile is carried out once it has
    // ended, never under it (a flash write cut short leaves the part half
    // written).
    std::unique_ptr<zyn::GuiWaitScope> m_wait;
    bool m_downloading = false;
    bool m_ending = false; // the download's outcome is being shown
    // A close was asked for during the download: the status bar says it waits
    // for the download's end until then.
    bool m_closeKept = false;
    QMetaObject::Connection m_closeKeptWatch;
    bool m_transportChangePending = false;
    bool m_showing = false; // controls being filled: their signals change nothing
    bool m_autoStarted = false;
    std::uint32_t m_bootLoaderSize = 16384;
    CString m_previousImage;

    // What the download last set, shown at most every kRepaintInterval.
    struct Shown
    {
        CString status;
        CString second;
        int low = 0;
        int high = 100;
        int pos = 0;
    };
    Shown m_pending;
    bool m_dirty = false;
    std::uint32_t m_lastPresent = 0;
};
