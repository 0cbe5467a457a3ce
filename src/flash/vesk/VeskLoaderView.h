#pragma once

// moc (Qt 6.4) cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "flash/devices/FlashDeviceTable.h"
#include "flash/loader/LoaderNotices.h"
#include "flash/vesk/VeskLoader.h"
#include "links/core/I2C.h"
#include "links/core/LinkIdentity.h"
#endif

#include "platform/gui/View.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class CMRUComboBox;
class CVeskDefaults;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// The small-projector loader's form: the image, the download mode, the
// region it gives, Start and Reset Bus, status and progress. It owns the
// link the download goes over and rebuilds it when the link settings
// change, but never in the middle of a download.
class VeskLoaderView : public zyn::View, public I2CSettingsListener, public VeskLoaderProgress
{
    Q_OBJECT

public:
    // Who the user is told holds the link while a download runs.
    static constexpr const char* kHolderText = "the Vesk Loader";
    static constexpr int kStatus = 17001;
    static constexpr int kImageFile = 17002;
    static constexpr int kBrowse = 17003;
    static constexpr int kStart = 17004;
    static constexpr int kSkipHwBinary = 17009;
    static constexpr int kRegionStart = 17010;
    static constexpr int kRegionSize = 17011;
    static constexpr int kRangeMode = 17014;
    static constexpr int kInterface = 17015;
    static constexpr int kRangeStart = 17016;
    static constexpr int kRangeEnd = 17017;
    static constexpr int kHwBinarySize = 17019;
    static constexpr int kCompleteMode = 17024;
    static constexpr int kResetBus = 17065;
    static constexpr int kProgress = 17116;

    static constexpr const char* kReadyText = "Ready to download flash image.";
    static constexpr const char* kConfirmText = "Are you sure to donwload flash?\nThis will override the flash contents";
    static constexpr const char* kCancelledText = "Flash download cancelled.";
    static constexpr const char* kFailedText = "Download Failed";
    // What the download is, among the GUI thread's waits.
    static constexpr const char* kWaitText = "the Vesk Loader's download";
    static constexpr std::uint32_t kDefaultHwBinarySize = 16384;

    // What Browse asks for a file with (a file dialog unless replaced): the
    // chosen path, or empty when none was chosen.
    using FileChooser = std::function<QString(QWidget* parent, const QString& folder)>;
    static void SetFileChooser(FileChooser chooser);

    VeskLoaderView();
    ~VeskLoaderView() override;

    void OnInitialUpdate() override;
    void OnI2CSettingsChanged() override;

    // The download's progress; range and position let pending messages through.
    void SetStatus(const CString& text) override;
    void SetProgressRange(int high) override;
    void SetProgressPos(int pos) override;

    // The controls' handlers.
    void OnStartDownload();
    void OnResetBus();
    void OnBrowse();
    void OnImageFileKillFocus();
    void OnMode(int mode);
    void OnSkipHwBinary();
    void OnHwBinarySelected(int index);
    void OnHwBinaryTyped(const QString& text);
    void OnRangeKillFocus(bool end);

    // Copies the tool's defaults into the controls and computes the region.
    void ShowDefaults();
    // The region to download from the image, the mode and its fields: 0,
    // 1 when there is no image to measure (nothing shown), 2 after a
    // problem shown in a message box.
    int ComputeRegion();
    void EnableByMode();
    void EnableControls(bool enable);
    void FillHwBinaryList();

    bool IsDownloading() const { return m_downloading; }
    I2C* GetTransport() const { return m_transport.get(); }
    // The physical link of the transport.
    const zyn::LinkIdentity& GetLinkIdentity() const { return m_link; }
    std::uint32_t GetRegionStart() const { return m_regionStart; }
    std::uint32_t GetRegionEnd() const { return m_regionEnd; }
    std::uint32_t GetHwBinarySize() const { return m_hwBinarySize; }
    std::uint32_t GetSectorSize() const { return m_sectorSize; }
    QString GetStatusText() const;

private:
    CVeskDefaults* Defaults() const;
    tostream& Log() const;
    void Build();
    void ReplaceTransport();
    void RunDownload(std::uint32_t slaveAddress);
    void ShowRegion();
    void StorePath(const CString& path);
    void EndDownload();
    // Lets the windows' events through under the download's wait.
    void HandleEvents();

    CMRUComboBox* m_imageFile = nullptr;
    QPushButton* m_browse = nullptr;
    QRadioButton* m_complete = nullptr;
    QRadioButton* m_range = nullptr;
    QCheckBox* m_skip = nullptr;
    QComboBox* m_hwBinaryList = nullptr;
    QLabel* m_rangeCaption = nullptr;
    QLabel* m_rangeStartLabel = nullptr;
    QLabel* m_rangeEndLabel = nullptr;
    QLineEdit* m_rangeStart = nullptr;
    QLineEdit* m_rangeEnd = nullptr;
    QLineEdit* m_regionStartField = nullptr;
    QLineEdit* m_regionSizeField = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_resetBus = nullptr;
    QLabel* m_interface = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;

    std::unique_ptr<I2C> m_transport;
    zyn::LinkIdentity m_link;
    const LoaderNotices m_notices{[this]() -> tostream& { return Log(); },
                                  [this](const CString& text) { SetStatus(text); }};
    class DownloadWait;
    std::unique_ptr<DownloadWait> m_wait; // while the loader writes the device
    FlashDeviceTable m_table;
    bool m_downloading = false;
    bool m_linkChangePending = false;
    std::uint32_t m_regionStart = 0;
    std::uint32_t m_regionEnd = 0;
    std::uint32_t m_hwBinarySize = kDefaultHwBinarySize;
    std::uint32_t m_sectorSize = 4096;
};
