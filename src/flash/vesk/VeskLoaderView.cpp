#include "flash/vesk/VeskLoaderView.h"

#include "app/shell/CProjMgrApp.h"
#include "app/shell/waits/ReplyWaitPump.h"
#include "app/tools/Helper.h"
#include "app/widgets/WaitInputRule.h"
#include "flash/loader/LoaderNotices.h"
#include "flash/vesk/CVeskDefaults.h"
#include "flash/vesk/VeskChipAccess.h"
#include "flash/vesk/VeskLoaderSettings.h"
#include "flash/vesk/VeskLoaderTool.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkClaims.h"
#include "log/streams/tostream.h"
#include "log/view/CMRUComboBox.h"
#include "platform/MessageBoxService.h"
#include "platform/NoticeOnceScope.h"
#include "platform/Numbers.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

// The device's writing (minutes for a whole image) as one of the GUI thread's
// waits: what would delete what it stands on waits for its end, the status
// bar says what is waited for, the windows' events between its steps keep to
// the input rule of every wait, and the first click that rule drops is told.
class VeskLoaderView::DownloadWait
{
public:
    DownloadWait() : m_scope(QString::fromUtf8(kWaitText)), m_rule({}, [] { Tell(zyn::ReplyWaitPump::kDroppedText); })
    {
        Tell(zyn::ReplyWaitPump::kWaitingText);
    }

    zyn::WaitInputRule& Rule() { return m_rule; }

private:
    // Nothing ends the download but its end: no control is named.
    static void Tell(const char* text)
    {
        CProjMgrApp* app = CProjMgrApp::Get();
        if (zyn::IMainFrame* frame = app ? app->GetMainFrame() : nullptr)
            frame->TellAboutWait(CString::FromQString(QString::fromUtf8(text).arg(QString::fromUtf8(kWaitText))));
    }

    zyn::GuiWaitScope m_scope;
    zyn::WaitInputRule m_rule;
};

namespace
{
VeskLoaderView::FileChooser& Chooser()
{
    static VeskLoaderView::FileChooser chooser;
    return chooser;
}

// The sizes offered for the hardware binary at the start of the image, in KB.
constexpr int kHwBinarySizes[] = {16, 32, 48, 64, 256};
constexpr int kDefaultHwBinaryKb = 16;

template <class Widget>
Widget* Control(Widget* widget, int id)
{
    zyn::SetControlId(*widget, id);
    return widget;
}

QPushButton* Button(const char* text, int id, QWidget* parent)
{
    auto* button = Control(new QPushButton(QString::fromUtf8(text), parent), id);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* ReadOnlyField(int id, QWidget* parent)
{
    auto* field = Control(new QLineEdit(parent), id);
    field->setReadOnly(true);
    field->setText(QStringLiteral("0x00000000"));
    return field;
}

// The number a text starts with (0x hexadecimal, a leading 0 octal, else decimal).
std::uint32_t LeadingNumber(const QString& text)
{
    return zyn::StrToUL(text.toUtf8().constData());
}

CString ToCString(const QString& text)
{
    return CString::FromQString(text);
}

CString FolderOf(const CString& path)
{
    const std::string& text = path.str();
    const std::size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? CString() : CString(text.substr(0, slash).c_str());
}

// Runs `end` when the scope is left, also by an exception.
template <class F>
class ScopeExit
{
public:
    explicit ScopeExit(F f) : m_f(std::move(f)) {}
    ~ScopeExit() { m_f(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F m_f;
};
} // namespace

void VeskLoaderView::SetFileChooser(FileChooser chooser)
{
    Chooser() = std::move(chooser);
}

VeskLoaderView::VeskLoaderView()
{
    Build();
    AddI2CSettingsListener(this);
}

VeskLoaderView::~VeskLoaderView()
{
    RemoveI2CSettingsListener(this);
}

void VeskLoaderView::Build()
{
    auto* imageLabel = new QLabel(QStringLiteral("&Image File:"), this);
    m_imageFile = Control(new CMRUComboBox(this), kImageFile);
    m_imageFile->setEditable(true);
    m_imageFile->setInsertPolicy(QComboBox::NoInsert);
    m_imageFile->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_imageFile->setMinimumContentsLength(40);
    imageLabel->setBuddy(m_imageFile);
    m_browse = Button("&Browse...", kBrowse, this);
    auto* interfaceCaption = new QLabel(QStringLiteral("Interface:"), this);
    m_interface = Control(new QLabel(this), kInterface);

    auto* modeGroup = new QGroupBox(QStringLiteral("Download Mode"), this);
    m_complete = Control(new QRadioButton(QStringLiteral("Complete Image Download"), modeGroup), kCompleteMode);
    m_range = Control(new QRadioButton(QStringLiteral("Sector Range Download"), modeGroup), kRangeMode);
    m_skip = Control(new QCheckBox(QStringLiteral("&Skip Vesk HW Binary:"), modeGroup), kSkipHwBinary);
    m_hwBinaryList = Control(new QComboBox(modeGroup), kHwBinarySize);
    m_hwBinaryList->setEditable(true);
    m_hwBinaryList->setInsertPolicy(QComboBox::NoInsert);
    m_hwBinaryList->setMinimumContentsLength(16);
    m_hwBinaryList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_rangeCaption = new QLabel(QStringLiteral("Range (hexadecimal, end exclusive):"), modeGroup);
    m_rangeStartLabel = new QLabel(QStringLiteral("Start:"), modeGroup);
    m_rangeStart = Control(new QLineEdit(modeGroup), kRangeStart);
    m_rangeEndLabel = new QLabel(QStringLiteral("End:"), modeGroup);
    m_rangeEnd = Control(new QLineEdit(modeGroup), kRangeEnd);
    for (QLineEdit* field : {m_rangeStart, m_rangeEnd})
        field->setMaximumWidth(110);

    auto* modeLayout = new QGridLayout(modeGroup);
    modeLayout->addWidget(m_complete, 0, 0, 1, 4);
    modeLayout->addWidget(m_skip, 1, 1);
    modeLayout->addWidget(m_hwBinaryList, 1, 2);
    modeLayout->addWidget(m_range, 2, 0, 1, 4);
    modeLayout->addWidget(m_rangeCaption, 3, 1, 1, 3);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(m_rangeStartLabel);
    rangeRow->addWidget(m_rangeStart);
    rangeRow->addSpacing(12);
    rangeRow->addWidget(m_rangeEndLabel);
    rangeRow->addWidget(m_rangeEnd);
    rangeRow->addStretch(1);
    modeLayout->addLayout(rangeRow, 4, 1, 1, 3);
    modeLayout->setColumnMinimumWidth(0, 16);
    modeLayout->setColumnStretch(3, 1);

    auto* regionGroup = new QGroupBox(QStringLiteral("Image Data"), this);
    m_regionStartField = ReadOnlyField(kRegionStart, regionGroup);
    m_regionSizeField = ReadOnlyField(kRegionSize, regionGroup);
    for (QLineEdit* field : {m_regionStartField, m_regionSizeField})
        field->setMaximumWidth(110);
    auto* regionLayout = new QHBoxLayout(regionGroup);
    regionLayout->addWidget(new QLabel(QStringLiteral("Start:"), regionGroup));
    regionLayout->addWidget(m_regionStartField);
    regionLayout->addSpacing(12);
    regionLayout->addWidget(new QLabel(QStringLiteral("Size:"), regionGroup));
    regionLayout->addWidget(m_regionSizeField);
    regionLayout->addStretch(1);

    m_start = Button("Start &Download", kStart, this);
    m_resetBus = Button("&Reset Bus", kResetBus, this);
    m_status = Control(new QLabel(this), kStatus);
    m_status->setFrameShape(QFrame::StyledPanel);
    m_status->setFrameShadow(QFrame::Sunken);
    m_progress = Control(new QProgressBar(this), kProgress);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    auto* top = new QGridLayout;
    top->addWidget(imageLabel, 0, 0);
    top->addWidget(m_imageFile, 0, 1);
    top->addWidget(m_browse, 0, 2);
    top->addWidget(interfaceCaption, 1, 0);
    top->addWidget(m_interface, 1, 1, 1, 2);
    top->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_resetBus);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addLayout(top);
    layout->addWidget(modeGroup);
    layout->addWidget(regionGroup);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addStretch(1);

    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStartDownload(); });
    connect(m_resetBus, &QPushButton::clicked, this, [this] { OnResetBus(); });
    connect(m_imageFile->lineEdit(), &QLineEdit::editingFinished, this, [this] { OnImageFileKillFocus(); });
    connect(m_complete, &QRadioButton::toggled, this, [this](bool on) { if (on) OnMode(CVeskDefaults::Complete); });
    connect(m_range, &QRadioButton::toggled, this, [this](bool on) { if (on) OnMode(CVeskDefaults::SectorRange); });
    connect(m_skip, &QCheckBox::toggled, this, [this] { OnSkipHwBinary(); });
    connect(m_hwBinaryList, &QComboBox::activated, this, [this](int index) { OnHwBinarySelected(index); });
    connect(m_hwBinaryList->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { OnHwBinaryTyped(text); });
    connect(m_rangeStart, &QLineEdit::editingFinished, this, [this] { OnRangeKillFocus(false); });
    connect(m_rangeEnd, &QLineEdit::editingFinished, this, [this] { OnRangeKillFocus(true); });
}

CVeskDefaults* VeskLoaderView::Defaults() const
{
    VeskLoaderTool* tool = VeskLoaderTool::Get();
    return tool ? &tool->GetDefaults() : nullptr;
}

tostream& VeskLoaderView::Log() const
{
    VeskLoaderTool* tool = VeskLoaderTool::Get();
    return tool ? tool->GetLog() : GetNullStream();
}

QString VeskLoaderView::GetStatusText() const
{
    return m_status->text();
}

void VeskLoaderView::OnInitialUpdate()
{
    ShowDefaults();
    if (!m_transport)
        ReplaceTransport();
    SetStatus(kReadyText);
    // The history; the image of the defaults stays the one shown.
    const QString path = m_imageFile->currentText();
    m_imageFile->LoadFromRegistry(vesksettings::kSection, "ImagePath");
    m_imageFile->setEditText(path);
    if (zyn::MdiChildFrame* frame = GetParentFrame())
        frame->resize(frame->sizeHint());
}

void VeskLoaderView::ShowDefaults()
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults)
        return;
    const CVeskDefaults::Values& v = defaults->current;
    {
        const QSignalBlocker blockComplete(m_complete);
        const QSignalBlocker blockRange(m_range);
        const QSignalBlocker blockSkip(m_skip);
        m_imageFile->setEditText(v.imagePath.ToQString());
        m_skip->setChecked(v.skipHwBinary != 0);
        (v.mode == CVeskDefaults::SectorRange ? m_range : m_complete)->setChecked(true);
        m_rangeStart->setText(QString::fromUtf8(CString::Formatted("0x%x", v.rangeStart).GetString()));
        m_rangeEnd->setText(QString::fromUtf8(CString::Formatted("0x%x", v.rangeEnd).GetString()));
    }
    FillHwBinaryList();
    EnableByMode();
    ComputeRegion();
}

void VeskLoaderView::FillHwBinaryList()
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults)
        return;
    m_hwBinarySize = LeadingNumber(defaults->current.hwBinarySize.ToQString()) * 1024u;
    const QSignalBlocker block(m_hwBinaryList);
    m_hwBinaryList->clear();
    int current = -1;
    for (const int kb : kHwBinarySizes)
    {
        QString text = QStringLiteral("%1 KB").arg(kb);
        if (kb == kDefaultHwBinaryKb)
            text += QStringLiteral(" (default)");
        m_hwBinaryList->addItem(text);
        if (static_cast<std::uint32_t>(kb) * 1024u == m_hwBinarySize)
            current = m_hwBinaryList->count() - 1;
    }
    m_hwBinaryList->setCurrentIndex(current);
    m_hwBinaryList->setEditText(QStringLiteral("%1 KB").arg(m_hwBinarySize / 1024u));
}

void VeskLoaderView::EnableByMode()
{
    const bool complete = !m_range->isChecked();
    m_skip->setEnabled(complete);
    m_hwBinaryList->setEnabled(complete && m_skip->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{m_rangeCaption, m_rangeStartLabel, m_rangeStart,
                                                      m_rangeEndLabel, m_rangeEnd})
        w->setEnabled(!complete);
}

void VeskLoaderView::EnableControls(bool enable)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_complete, m_range, m_start, m_resetBus, m_imageFile, m_browse})
        w->setEnabled(enable);
    if (enable)
        EnableByMode();
    else
        for (QWidget* w : std::initializer_list<QWidget*>{m_skip, m_hwBinaryList, m_rangeCaption, m_rangeStartLabel,
                                                          m_rangeStart, m_rangeEndLabel, m_rangeEnd})
            w->setEnabled(false);
}

void VeskLoaderView::ShowRegion()
{
    m_regionStartField->setText(QString::fromUtf8(CString::Formatted("0x%.8X", m_regionStart).GetString()));
    m_regionSizeField->setText(
        QString::fromUtf8(CString::Formatted("0x%.8X", m_regionEnd - m_regionStart).GetString()));
}

int VeskLoaderView::ComputeRegion()
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults)
        return 1;
    const CVeskDefaults::Values& v = defaults->current;
    std::error_code error;
    const std::uint64_t imageSize = std::filesystem::file_size(std::filesystem::path(v.imagePath.str()), error);
    if (error || imageSize == 0)
        return 1;

    const auto problem = [](const CString& text) {
        zyn::AfxMessageBox(text.GetString(), zyn::MB_OK);
        return 2;
    };
    if (m_range->isChecked())
    {
        const std::uint32_t start = v.rangeStart;
        const std::uint32_t end = v.rangeEnd;
        if (start >= end)
            return problem("Error: The starting location can't be greater than or same as the ending location.");
        // A start at the image's end leaves nothing to write: a download of
        // it would end "complete" without having written a byte.
        if (imageSize <= start)
            return problem("Error: The starting location can't be greater than the image size.");
        if ((end - start) % m_sectorSize != 0)
            return problem(
                CString::Formatted("Error: The starting and ending location need to be on %u byte boundaries.",
                                   m_sectorSize));
        // The end is exclusive; past the image the region stops with it.
        m_regionStart = start;
        m_regionEnd = end > imageSize ? static_cast<std::uint32_t>(imageSize) : end;
    }
    else if (m_skip->isChecked())
    {
        if (m_hwBinarySize >= imageSize)
            return problem("Error: Flash image must be larger than Boot Loader area.");
        m_regionStart = m_hwBinarySize;
        m_regionEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(imageSize, 0xFFFFFFFFu));
    }
    else
    {
        m_regionStart = 0;
        m_regionEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(imageSize, 0xFFFFFFFFu));
    }
    ShowRegion();
    return 0;
}

void VeskLoaderView::StorePath(const CString& path)
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults)
        return;
    // Paths are used as given: there are no universal names to resolve here.
    if (!path.IsEmpty() && path != defaults->current.imagePath)
        if (VeskLoaderTool* tool = VeskLoaderTool::Get())
            tool->SetModified(true);
    defaults->current.imagePath = path;
    ComputeRegion();
}

void VeskLoaderView::OnImageFileKillFocus()
{
    StorePath(ToCString(m_imageFile->currentText()));
}

void VeskLoaderView::OnBrowse()
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults)
        return;
    CString folder = FolderOf(defaults->current.imagePath);
    if (folder.IsEmpty())
        if (VeskLoaderTool* tool = VeskLoaderTool::Get(); tool && tool->GetProject())
            folder = tool->GetProject()->GetDirectory();
    QString chosen;
    if (Chooser())
        chosen = Chooser()(this, folder.ToQString());
    else
        chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Select File"), folder.ToQString(),
                                              QStringLiteral("Flash Image Files (*.bin *.img);;All Files (*)"));
    const CString path = ToCString(chosen);
    if (path.IsEmpty() || path == defaults->current.imagePath)
        return;
    m_imageFile->setEditText(chosen);
    StorePath(path);
}

void VeskLoaderView::OnMode(int mode)
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults)
        return;
    defaults->current.mode = mode;
    defaults->MarkModifiedIfChanged();
    EnableByMode();
    ComputeRegion();
}

void VeskLoaderView::OnSkipHwBinary()
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults)
        return;
    defaults->current.skipHwBinary = m_skip->isChecked() ? 1 : 0;
    defaults->MarkModifiedIfChanged();
    EnableByMode();
    ComputeRegion();
}

void VeskLoaderView::OnHwBinarySelected(int index)
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults || index < 0)
        return;
    const std::uint32_t kb = LeadingNumber(m_hwBinaryList->itemText(index));
    m_hwBinarySize = kb * 1024u;
    const QString text = QStringLiteral("%1 KB").arg(kb);
    m_hwBinaryList->setEditText(text);
    defaults->current.hwBinarySize = ToCString(text);
    ComputeRegion();
    if (VeskLoaderTool* tool = VeskLoaderTool::Get())
        tool->SetModified(true);
}

void VeskLoaderView::OnHwBinaryTyped(const QString& typed)
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults)
        return;
    QLineEdit* edit = m_hwBinaryList->lineEdit();
    const int caret = edit->cursorPosition();
    const std::uint32_t kb = LeadingNumber(typed);
    m_hwBinarySize = kb * 1024u;
    const QString text = QStringLiteral("%1 KB").arg(kb);
    edit->setText(text);
    edit->setCursorPosition(std::min(caret, static_cast<int>(text.size())));
    defaults->current.hwBinarySize = ToCString(text);
    ComputeRegion();
    if (VeskLoaderTool* tool = VeskLoaderTool::Get())
        tool->SetModified(true);
}

void VeskLoaderView::OnRangeKillFocus(bool end)
{
    CVeskDefaults* defaults = Defaults();
    if (!defaults)
        return;
    QLineEdit* field = end ? m_rangeEnd : m_rangeStart;
    const std::uint32_t value = zyn::StrToUL(field->text().toUtf8().constData(), nullptr, 16);
    (end ? defaults->current.rangeEnd : defaults->current.rangeStart) = value;
    defaults->MarkModifiedIfChanged();
    if (defaults->current.rangeEnd >= defaults->current.rangeStart)
        ComputeRegion();
}

void VeskLoaderView::OnResetBus()
{
    // A reset in the middle of the other loader's flash writes would leave
    // its part half written.
    if (m_notices.Refused(m_link, "Reset Bus"))
        return;
    if (m_transport)
        m_transport->Reset();
    SetStatus("Bus Reset");
    m_progress->setValue(0);
}

void VeskLoaderView::ReplaceTransport()
{
    m_transport.reset();
    m_link = zyn::LinkIdentityOf(-1);
    m_transport = CreateI2CDriver(nullptr, -1);
    m_interface->setText(m_transport ? m_transport->GetDescription().ToQString() : QString());
}

void VeskLoaderView::OnI2CSettingsChanged()
{
    // The running download keeps the link it started with; the new one is
    // made when it ends.
    if (m_downloading)
    {
        m_linkChangePending = true;
        return;
    }
    ReplaceTransport();
}

void VeskLoaderView::SetStatus(const CString& text)
{
    m_status->setText(text.ToQString());
}

void VeskLoaderView::SetProgressRange(int high)
{
    // A range of 0..0 would show the busy animation.
    m_progress->setRange(0, std::max(high, 1));
    m_progress->setValue(0);
    HandleEvents();
}

void VeskLoaderView::SetProgressPos(int pos)
{
    m_progress->setValue(std::min(pos, m_progress->maximum()));
    HandleEvents();
}

void VeskLoaderView::HandleEvents()
{
    if (m_wait)
        zyn::ReplyWaitPump::HandleEventsUnder(m_wait->Rule());
    else
        QCoreApplication::processEvents();
}

void VeskLoaderView::EndDownload()
{
    m_downloading = false;
    EnableControls(true);
    if (m_linkChangePending)
    {
        m_linkChangePending = false;
        ReplaceTransport();
    }
    if (VeskLoaderTool* tool = VeskLoaderTool::Get())
        tool->OnDownloadEnded(); // may close this window (later, from the event loop)
}

void VeskLoaderView::OnStartDownload()
{
    if (m_downloading)
        return;
    // The link is this download's before the speed change that starts it,
    // to its end: nothing else of this program reaches it in between.
    const zyn::LinkClaims::Claim claim = GetLinkClaims().Take(m_link, kHolderText);
    if (!claim.IsHeld())
    {
        m_notices.Refused(m_link, "Download");
        return;
    }
    zyn::Profile& profile = zyn::GetProfile();
    const int speed = vesksettings::ReadSpeed(profile);
    if (m_transport)
        m_transport->SetI2CSpeed(speed);
    const std::uint32_t address = vesksettings::ReadSlaveAddress(profile);

    EnableControls(false);
    m_downloading = true;
    const ScopeExit end([this] { EndDownload(); });
    // The link may report the same problem on each use.
    const zyn::NoticeOnceScope notices;
    try
    {
        RunDownload(address);
    }
    catch (const std::exception& e)
    {
        zyn::AfxMessageBox((CString("Error: ") + e.what()).GetString(), zyn::MB_OK);
        SetStatus(kFailedText);
    }
}

void VeskLoaderView::RunDownload(std::uint32_t slaveAddress)
{
    CVeskDefaults* defaults = Defaults();
    VeskLoaderTool* tool = VeskLoaderTool::Get();
    if (!defaults || !tool)
        return;
    const CString imagePath = defaults->current.imagePath;

    // Nothing goes to the device unless the address is one of a write
    // address and the region is what the fields show now.
    if (!vesksettings::IsValidSlaveAddress(slaveAddress))
    {
        zyn::AfxMessageBox((CString("Error: ") + vesksettings::kBadAddressText).GetString(), zyn::MB_OK);
        SetStatus(kFailedText);
        return;
    }
    if (const int region = ComputeRegion(); region != 0)
    {
        if (region == 1)
        {
            std::error_code error;
            const bool exists = std::filesystem::is_regular_file(std::filesystem::path(imagePath.str()), error);
            zyn::AfxMessageBox(CString::Formatted(exists ? "Error: image file is empty: %s"
                                                         : "Error: image file doesn't exist: %s",
                                                  imagePath.GetString())
                                   .GetString(),
                               zyn::MB_OK);
        }
        SetStatus(kFailedText);
        return;
    }
    if (zyn::AfxMessageBox(kConfirmText, zyn::MB_YESNO | zyn::MB_ICONQUESTION) != zyn::IDYES)
    {
        zyn::AfxMessageBox(kCancelledText, zyn::MB_OK);
        return;
    }

    const CString library = tool->GetProject() ? tool->GetProject()->GetLibraryPath() : CString();
    if (const int loaded = m_table.Load(library, true); loaded != FlashDeviceTable::kLoaded)
    {
        const char* what = loaded == FlashDeviceTable::kNotFound     ? "Error: Can't find file: "
                           : loaded == FlashDeviceTable::kCannotOpen ? "Error: Can't open file: "
                           : loaded == FlashDeviceTable::kReadError  ? "Error: Can't read file: "
                                                                     : "Error: Unknown error reading file: ";
        zyn::AfxMessageBox(
            (CString(what) + "\"" + FlashDeviceTable::kXmlFileName + "\"").GetString(), zyn::MB_OK);
        SetStatus(kFailedText);
        return;
    }
    if (!m_transport)
    {
        zyn::AfxMessageBox("Error: There is no device link to download over.", zyn::MB_OK);
        SetStatus(kFailedText);
        return;
    }

    tostream& log = Log();
    const bool flushed = log.flushOnEndl;
    log.flushOnEndl = true; // the lines show as the download goes
    const ScopeExit restoreFlush([&log, flushed] { log.flushOnEndl = flushed; });

    VeskChipAccess chip(*m_transport, static_cast<std::uint8_t>(slaveAddress), log);
    VeskLoader loader(chip, log, *this, m_table);
    // A complete download has no range end to keep to; a stale one from the
    // range fields must not refuse it.
    const std::uint32_t rangeEnd =
        defaults->current.mode == CVeskDefaults::SectorRange ? defaults->current.rangeEnd : 0;
    bool done = false;
    {
        m_wait = std::make_unique<DownloadWait>();
        const ScopeExit waited([this] { m_wait.reset(); });
        done = loader.Run(imagePath, m_regionStart, m_regionEnd, rangeEnd);
    }
    if (!done)
    {
        if (loader.IsMisaligned())
            m_sectorSize = loader.GetSectorSize();
        zyn::AfxMessageBox((CString("Error: ") + loader.GetErrorText()).GetString(), zyn::MB_OK);
        m_progress->setValue(0);
        SetStatus(kFailedText);
    }
}
