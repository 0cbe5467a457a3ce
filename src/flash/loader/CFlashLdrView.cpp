#include "flash/loader/CFlashLdrView.h"

#include "app/shell/CProjMgrApp.h"
#include "app/shell/FrameStatusBar.h"
#include "app/tools/Helper.h"
#include "flash/devices/FlashDeviceDetailDlg.h"
#include "flash/loader/FlatProgressBar.h"
#include "flash/loader/LoaderNotices.h"
#include "flash/loader/ProjMgrIF.h"
#include "flash/loader/StatusLine.h"
#include "links/core/I2CDriverTable.h"
#include "links/core/I2CLinkSettings.h"
#include "links/core/LinkClaims.h"
#include "log/streams/tostream.h"
#include "log/view/CMRUComboBox.h"
#include "platform/Clock.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/gui/ControlIds.h"
#include "platform/gui/GuiWait.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/settings/Profile.h"
#include "project/QVProject.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
CFlashLdrView::FileChooser& Chooser()
{
    static CFlashLdrView::FileChooser chooser;
    return chooser;
}

QString Q(const CString& text)
{
    return text.ToQString();
}

template <class W> W* Id(W* widget, int id)
{
    zyn::SetControlId(*widget, id);
    return widget;
}

QLineEdit* ReadOnlyField(int id)
{
    auto* field = Id(new QLineEdit, id);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    return field;
}

// The boot-loader sizes offered (KB); the first is the default.
constexpr int kBootLoaderSizes[] = {16, 32, 48, 64, 128, 256};
constexpr int kDefaultBootLoaderKb = 16;
} // namespace

void CFlashLdrView::SetFileChooser(FileChooser chooser)
{
    Chooser() = std::move(chooser);
}

CFlashLdrView::CFlashLdrView() : m_programmer(nullptr, *this, zyn::GetProfile())
{
    zyn::SetControlId(*this, static_cast<int>(kDialogId));
    setWindowTitle(tr("Flash Download"));
    BuildForm();
    AddI2CSettingsListener(this);
}

CFlashLdrView::~CFlashLdrView()
{
    RemoveI2CSettingsListener(this);
    if (m_downloading)
        zyn::AfxMessageBox("Download not complete!\n\nThe state of the projector is unknown.",
                           zyn::MB_OK | zyn::MB_ICONERROR);
    if (m_statusBarProgress)
        delete m_statusBarProgress.data();
    // The download's last step or outcome ("Download Failed") was about
    // this window's download; with the window gone it says nothing true.
    if (Helper* helper = GetHelper(); helper && !m_statusBarText.IsEmpty())
        helper->TakeBackStatusText(m_statusBarText);
}

ProjMgrIF* CFlashLdrView::Tool() const
{
    return ProjMgrIF::Get();
}

void CFlashLdrView::BuildForm()
{
    auto* top = new QVBoxLayout(this);

    // The image.
    auto* imageRow = new QHBoxLayout;
    m_imageLabel = Id(new QLabel(tr("Flash &Image File:")), kImageLabel);
    m_image = Id(new CMRUComboBox, kImageCombo);
    m_image->setEditable(true);
    m_image->setInsertPolicy(QComboBox::NoInsert);
    m_image->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_image->setMinimumContentsLength(40);
    m_imageLabel->setBuddy(m_image);
    m_browse = Id(new QPushButton(tr("&Browse...")), kBrowse);
    imageRow->addWidget(m_imageLabel);
    imageRow->addWidget(m_image, 1);
    imageRow->addWidget(m_browse);
    top->addLayout(imageRow);

    // The download options.
    auto* options = Id(new QGroupBox(tr("Download Options")), kOptionGroup);
    m_optionGroup = options;
    auto* grid = new QGridLayout(options);
    m_partial = Id(new QRadioButton(tr("Partial Image Download (fastest: only updates changed sectors)")), kPartialMode);
    m_complete = Id(new QRadioButton(tr("Complete Image Download (slowest: downloads entire image)")), kCompleteMode);
    m_range = Id(new QRadioButton(tr("Sector Range Download")), kRangeMode);
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_partial, 0);
    modes->addButton(m_complete, 1);
    modes->addButton(m_range, 2);
    m_skip = Id(new QCheckBox(tr("&Skip Boot Loader Area:")), kSkipBootLoader);
    m_bootSize = Id(new QComboBox, kBootLoaderSize);
    m_bootSize->setEditable(true);
    m_bootSize->setInsertPolicy(QComboBox::NoInsert);
    m_bootSize->setMinimumContentsLength(14);
    m_eraseAll = Id(new QCheckBox(tr("Erase all sectors")), kEraseAll);
    m_rangeCaption = Id(new QLabel(tr("Start:")), kRangeCaption);
    m_rangeStart = Id(new QLineEdit, kRangeStart);
    m_rangeEnd = Id(new QLineEdit, kRangeEnd);
    for (QLineEdit* field : {m_rangeStart, m_rangeEnd})
        field->setMaxLength(10);
    grid->addWidget(m_partial, 0, 0, 1, 4);
    grid->addWidget(m_complete, 1, 0, 1, 4);
    auto* completeRow = new QHBoxLayout;
    completeRow->addSpacing(20);
    completeRow->addWidget(m_skip);
    completeRow->addWidget(m_bootSize);
    completeRow->addSpacing(12);
    completeRow->addWidget(m_eraseAll);
    completeRow->addStretch(1);
    grid->addLayout(completeRow, 2, 0, 1, 4);
    grid->addWidget(m_range, 3, 0, 1, 4);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addSpacing(20);
    rangeRow->addWidget(m_rangeCaption);
    rangeRow->addWidget(m_rangeStart);
    rangeRow->addWidget(new QLabel(tr("End:")));
    rangeRow->addWidget(m_rangeEnd);
    rangeRow->addWidget(new QLabel(tr("(hexadecimal, end included)")));
    rangeRow->addStretch(1);
    grid->addLayout(rangeRow, 4, 0, 1, 4);
    top->addWidget(options);

    // Flash type, region and checksums, the part and the link.
    auto* middle = new QHBoxLayout;
    auto* flashType = Id(new QGroupBox(tr("&Flash Type")), kFlashTypeGroup);
    m_flashTypeGroup = flashType;
    auto* typeLayout = new QVBoxLayout(flashType);
    m_asic = Id(new QRadioButton(tr("ASIC Flash")), kAsicFlash);
    m_serial = Id(new QRadioButton(tr("Serial Flash")), kSerialFlash);
    auto* types = new QButtonGroup(this);
    types->addButton(m_asic, 0);
    types->addButton(m_serial, 1);
    typeLayout->addWidget(m_asic);
    typeLayout->addWidget(m_serial);
    typeLayout->addStretch(1);
    middle->addWidget(flashType);

    auto* image = new QGroupBox(tr("Image Data"));
    auto* imageGrid = new QGridLayout(image);
    m_regionStart = ReadOnlyField(kRegionStart);
    m_regionSize = ReadOnlyField(kRegionSize);
    m_expected = ReadOnlyField(kExpected);
    m_returned = ReadOnlyField(kReturned);
    imageGrid->addWidget(new QLabel(tr("Start:")), 0, 0);
    imageGrid->addWidget(m_regionStart, 0, 1);
    imageGrid->addWidget(new QLabel(tr("Size:")), 1, 0);
    imageGrid->addWidget(m_regionSize, 1, 1);
    imageGrid->addWidget(new QLabel(tr("Expected Checksum:")), 0, 2);
    imageGrid->addWidget(m_expected, 0, 3);
    imageGrid->addWidget(new QLabel(tr("Returned Checksum:")), 1, 2);
    imageGrid->addWidget(m_returned, 1, 3);
    middle->addWidget(image, 1);
    top->addLayout(middle);

    auto* device = new QGroupBox(tr("Flash Device"));
    auto* deviceGrid = new QGridLayout(device);
    m_manufacturer = Id(new QLabel(tr("<unknown>")), kManufacturerId);
    m_device = Id(new QLabel(tr("<unknown>")), kDeviceId);
    m_manufacturer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_device->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_details = Id(new QPushButton(tr("Details...")), kDetails);
    m_interface = Id(new QLabel, kInterface);
    m_interface->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_resetBus = Id(new QPushButton(tr("&Reset Bus")), kResetBus);
    deviceGrid->addWidget(new QLabel(tr("Mfg ID:")), 0, 0);
    deviceGrid->addWidget(m_manufacturer, 0, 1);
    deviceGrid->addWidget(new QLabel(tr("Device ID:")), 0, 2);
    deviceGrid->addWidget(m_device, 0, 3);
    deviceGrid->addWidget(m_details, 0, 4);
    deviceGrid->addWidget(new QLabel(tr("Interface:")), 1, 0);
    deviceGrid->addWidget(m_interface, 1, 1, 1, 3);
    deviceGrid->addWidget(m_resetBus, 1, 4);
    deviceGrid->setColumnStretch(3, 1);
    top->addWidget(device);

    // Start and progress.
    m_start = Id(new QPushButton(tr("Start &Download")), kStartDownload);
    m_start->setDefault(true);
    auto* startRow = new QHBoxLayout;
    startRow->addStretch(1);
    startRow->addWidget(m_start);
    startRow->addStretch(1);
    top->addLayout(startRow);
    m_status = Id(new StatusLine, kStatus);
    m_progress = Id(new FlatProgressBar, kProgress);
    m_second = Id(new StatusLine, kSecondStatus);
    top->addWidget(m_status);
    top->addWidget(m_progress);
    top->addWidget(m_second);
    top->addStretch(1);

    connect(m_image, &QComboBox::activated, this,
            [this](int index) { OnImageChanged(CString::FromQString(m_image->itemText(index))); });
    connect(m_image->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { OnImageChanged(CString::FromQString(m_image->currentText())); });
    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(modes, &QButtonGroup::idClicked, this, [this](int mode) { OnModeChanged(mode); });
    connect(m_skip, &QCheckBox::clicked, this, [this] { OnSkipChanged(); });
    connect(m_bootSize, &QComboBox::activated, this, [this](int index) { OnBootLoaderSelected(index); });
    connect(m_bootSize->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { OnBootLoaderTyped(text); });
    connect(m_eraseAll, &QCheckBox::clicked, this,
            [this](bool checked)
            {
                if (ProjMgrIF* tool = Tool(); tool && !m_showing)
                {
                    tool->Defaults().current.eraseAll = checked ? 1 : 0;
                    MarkChanged();
                }
            });
    connect(m_rangeStart, &QLineEdit::textEdited, this, [this] { OnRangeTyped(); });
    connect(m_rangeEnd, &QLineEdit::textEdited, this, [this] { OnRangeTyped(); });
    connect(types, &QButtonGroup::idClicked, this, [this](int type) { OnFlashTypeChanged(type); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStartDownload(); });
    connect(m_resetBus, &QPushButton::clicked, this, [this] { OnResetBus(); });
    connect(m_details, &QPushButton::clicked, this, [this] { OnDetails(); });
}

void CFlashLdrView::OnInitialUpdate()
{
    zyn::View::OnInitialUpdate();
    if (zyn::MdiChildFrame* frame = GetParentFrame())
        frame->resize(frame->sizeHint().expandedTo(sizeHint()));
    ShowValues();
    MakeTransport();
    SetStatus("Ready to download flash image.");
    // The history of images; the defaults decide which one is current.
    {
        const CString current = Tool() ? Tool()->Defaults().current.imagePath : CString();
        m_showing = true;
        m_image->LoadFromRegistry(FlashProgrammer::kSection, "ImagePath");
        m_image->setEditText(Q(current));
        m_showing = false;
    }
    if (ProjMgrIF* tool = Tool(); tool && tool->IsAutoStart())
        QTimer::singleShot(0, this, [this] { OnStartDownload(); });
}

void CFlashLdrView::OnUpdate(zyn::View* sender, std::intptr_t hint, zyn::HintObject* hintObject)
{
    if (hint == ProjMgrIF::kHintReloaded && !m_downloading)
        ShowValues();
    zyn::View::OnUpdate(sender, hint, hintObject);
}

void CFlashLdrView::ShowValues()
{
    ProjMgrIF* tool = Tool();
    if (!tool)
        return;
    const CDefaults::Values& values = tool->Defaults().current;
    m_showing = true;
    m_image->setEditText(Q(values.imagePath));
    m_previousImage = values.imagePath;
    m_partial->setChecked(values.mode == 0);
    m_complete->setChecked(values.mode == 1);
    m_range->setChecked(values.mode == 2);
    m_skip->setChecked(values.skipBootLoader != 0);
    m_eraseAll->setChecked(values.eraseAll != 0);
    m_rangeStart->setText(Q(CString::Formatted("0x%x", values.rangeStart)));
    m_rangeEnd->setText(Q(CString::Formatted("0x%x", values.rangeEnd)));
    FillBootLoaderList(values.bootLoaderSizeText);
    m_asic->setChecked(values.flashType == 0);
    m_serial->setChecked(values.flashType == 1);
    m_showing = false;
    EnableByMode();
    UpdateRegion();
}

void CFlashLdrView::FillBootLoaderList(const CString& text)
{
    m_bootLoaderSize = zyn::StrToUL(text.GetString()) * 1024u;
    const bool wasShowing = m_showing;
    m_showing = true;
    m_bootSize->clear();
    for (const int kb : kBootLoaderSizes)
        m_bootSize->addItem(Q(CString::Formatted(kb == kDefaultBootLoaderKb ? "%d KB (default)" : "%d KB", kb)), kb);
    m_bootSize->setCurrentIndex(m_bootSize->findData(static_cast<int>(m_bootLoaderSize / 1024)));
    m_bootSize->setEditText(Q(CString::Formatted("%d KB", static_cast<int>(m_bootLoaderSize / 1024))));
    m_showing = wasShowing;
}

void CFlashLdrView::EnableByMode()
{
    const bool complete = m_complete->isChecked();
    const bool range = m_range->isChecked();
    m_skip->setEnabled(complete);
    m_eraseAll->setEnabled(complete);
    m_bootSize->setEnabled(complete && m_skip->isChecked());
    m_rangeCaption->setEnabled(range);
    m_rangeStart->setEnabled(range);
    m_rangeEnd->setEnabled(range);
}

void CFlashLdrView::EnableControls(bool enable)
{
    for (QWidget* control : std::initializer_list<QWidget*>{m_partial, m_complete, m_range, m_optionGroup, m_imageLabel,
                                                            m_image, m_browse, m_start, m_resetBus, m_manufacturer,
                                                            m_device, m_details, m_flashTypeGroup})
        control->setEnabled(enable);
    if (enable)
    {
        EnableByMode();
    }
    else
    {
        for (QWidget* control :
             std::initializer_list<QWidget*>{m_skip, m_eraseAll, m_bootSize, m_rangeCaption, m_rangeStart, m_rangeEnd})
            control->setEnabled(false);
    }
}

FlashDownloadOptions CFlashLdrView::TakeOptions() const
{
    FlashDownloadOptions o;
    if (ProjMgrIF* tool = Tool())
    {
        const CDefaults::Values& values = tool->Defaults().current;
        o.imagePath = values.imagePath;
        o.mode = values.mode;
        o.skipBootLoader = values.skipBootLoader != 0;
        o.eraseAll = values.eraseAll != 0;
        o.rangeStart = values.rangeStart;
        o.rangeEnd = values.rangeEnd;
        o.serialFlash = values.flashType == 1;
        o.libraryPath = tool->LibraryPath();
    }
    o.bootLoaderSize = m_bootLoaderSize;
    return o;
}

void CFlashLdrView::UpdateRegion()
{
    if (m_downloading)
        return;
    m_programmer.SetOptions(TakeOptions());
    // While the user edits, problems go to the status line: a box per
    // keystroke or click would be in the way. Start tells them in a box.
    if (m_programmer.UpdateRegion(FlashProgrammer::Report::StatusLine) != 0)
        EnableControls(true);
}

void CFlashLdrView::MarkChanged()
{
    if (ProjMgrIF* tool = Tool())
        tool->Defaults().MarkModifiedIfChanged();
}

void CFlashLdrView::MakeTransport()
{
    m_transport.reset();
    m_programmer.SetLink(nullptr);
    m_link = zyn::LinkIdentityOf(-1);
    m_transport = CreateI2CDriver(nullptr, -1);
    m_programmer.SetLink(m_transport.get());
    SetInterfaceText(m_transport ? m_transport->GetDescription() : CString());
}

void CFlashLdrView::OnI2CSettingsChanged()
{
    // The download keeps the link it started with.
    if (m_downloading)
    {
        m_transportChangePending = true;
        return;
    }
    MakeTransport();
}

void CFlashLdrView::OnImageChanged(const CString& text)
{
    ProjMgrIF* tool = Tool();
    if (!tool || m_showing || m_downloading)
        return;
    if (text != m_previousImage && !text.IsEmpty())
        tool->SetModified(true);
    m_previousImage = text;
    tool->Defaults().current.imagePath = text;
    MarkChanged();
    UpdateRegion();
}

void CFlashLdrView::OnBrowse()
{
    ProjMgrIF* tool = Tool();
    if (!tool)
        return;
    const CString current = tool->Defaults().current.imagePath;
    const std::string& path = current.str();
    const std::size_t slash = path.find_last_of("/\\");
    const CString folder = slash == std::string::npos ? tool->ProjectFolder() : CString(path.substr(0, slash));
    CString chosen;
    if (Chooser())
    {
        chosen = Chooser()(this, current, folder);
    }
    else
    {
        QFileDialog dialog(this, tr("Select File"), Q(folder), QString::fromLatin1(kFileFilter));
        dialog.setDefaultSuffix(QStringLiteral("img"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = CString::FromQString(dialog.selectedFiles().front());
    }
    if (chosen.IsEmpty() || chosen == current)
        return;
    tool->SetModified(true);
    tool->Defaults().current.imagePath = chosen;
    m_previousImage = chosen;
    m_showing = true;
    m_image->setEditText(Q(chosen));
    m_showing = false;
    UpdateRegion();
}

void CFlashLdrView::OnModeChanged(int mode)
{
    ProjMgrIF* tool = Tool();
    if (!tool || m_showing)
        return;
    tool->Defaults().current.mode = mode;
    MarkChanged();
    EnableByMode();
    UpdateRegion();
    SetReturnedChecksum("");
}

void CFlashLdrView::OnSkipChanged()
{
    ProjMgrIF* tool = Tool();
    if (!tool || m_showing)
        return;
    tool->Defaults().current.skipBootLoader = m_skip->isChecked() ? 1 : 0;
    MarkChanged();
    EnableByMode();
    UpdateRegion();
    SetReturnedChecksum("");
}

void CFlashLdrView::OnBootLoaderSelected(int index)
{
    ProjMgrIF* tool = Tool();
    if (!tool || m_showing || index < 0)
        return;
    const int kb = m_bootSize->itemData(index).toInt();
    m_bootLoaderSize = static_cast<std::uint32_t>(kb) * 1024u;
    const CString text = CString::Formatted("%d KB", kb);
    m_bootSize->setEditText(Q(text));
    tool->Defaults().current.bootLoaderSizeText = text;
    UpdateRegion();
    tool->SetModified(true);
}

void CFlashLdrView::OnBootLoaderTyped(const QString& typed)
{
    ProjMgrIF* tool = Tool();
    if (!tool || m_showing)
        return;
    const std::uint32_t kb = zyn::StrToUL(typed.toUtf8().constData());
    m_bootLoaderSize = kb * 1024u;
    const CString text = CString::Formatted("%u KB", kb);
    QLineEdit* edit = m_bootSize->lineEdit();
    const int caret = edit->cursorPosition();
    edit->setText(Q(text));
    edit->setCursorPosition(std::min(caret, static_cast<int>(text.GetLength())));
    tool->Defaults().current.bootLoaderSizeText = text;
    UpdateRegion();
    tool->SetModified(true);
}

void CFlashLdrView::OnRangeTyped()
{
    ProjMgrIF* tool = Tool();
    if (!tool || m_showing)
        return;
    CDefaults::Values& values = tool->Defaults().current;
    values.rangeStart = zyn::StrToUL(m_rangeStart->text().toUtf8().constData(), nullptr, 16);
    values.rangeEnd = zyn::StrToUL(m_rangeEnd->text().toUtf8().constData(), nullptr, 16);
    MarkChanged();
    if (values.rangeEnd >= values.rangeStart)
        UpdateRegion();
    SetReturnedChecksum("");
}

void CFlashLdrView::OnFlashTypeChanged(int type)
{
    ProjMgrIF* tool = Tool();
    if (!tool || m_showing)
        return;
    tool->Defaults().current.flashType = type;
    MarkChanged();
}

void CFlashLdrView::OnResetBus()
{
    if (!m_transport)
        MakeTransport();
    // A reset in the middle of the other loader's flash writes would leave
    // its part half written.
    if (m_notices.Refused(m_link, "Reset Bus"))
        return;
    if (m_transport)
    {
        m_transport->Reset();
        SetInterfaceText(m_transport->GetDescription());
    }
    SetStatus("Bus Reset");
}

void CFlashLdrView::OnDetails()
{
    if (!m_programmer.Device())
        return;
    FlashDeviceDetailDlg dialog(*m_programmer.Device(), m_programmer.Table().GetVersion(), this, false);
    dialog.exec();
}

void CFlashLdrView::OnStartDownload()
{
    if (m_downloading || m_claim.IsHeld())
        return;
    ProjMgrIF* tool = Tool();
    // Only the first click, the one the view made itself, comes from the command line.
    const bool fromCommandLine = tool && tool->IsAutoStart() && !m_autoStarted;
    if (fromCommandLine)
        m_autoStarted = true;
    FlashDownloadOptions options = TakeOptions();
    options.fromCommandLine = fromCommandLine;
    if (!m_transport)
        MakeTransport();
    // The link is this download's from before its first question to its
    // end: nothing else of this program reaches it in between.
    m_claim = GetLinkClaims().Take(m_link, kHolderText);
    if (!m_claim.IsHeld())
    {
        m_notices.Refused(m_link, "Download");
        if (fromCommandLine && tool)
            tool->CommandLineDownloadEnded(FlashProgrammer::kExitFailure);
        return;
    }
    m_refusalsTold = 0;
    m_programmer.SetLink(m_transport.get());
    int code = FlashProgrammer::kExitFailure;
    try
    {
        code = m_programmer.Start(options);
    }
    catch (...)
    {
        m_claim.Release();
        throw;
    }
    m_claim.Release();
    Present();
    if (fromCommandLine && tool)
        tool->CommandLineDownloadEnded(code);
}

void CFlashLdrView::DownloadStarting()
{
    m_downloading = true;
    if (ProjMgrIF* tool = Tool())
    {
        m_image->AddToList(tool->Defaults().current.imagePath);
        m_image->SaveToRegistry(false);
        tool->GetLog().flushOnEndl = true;
    }
    m_wait = std::make_unique<zyn::GuiWaitScope>(QString::fromUtf8(kWaitText));
    m_closeKept = false;
    m_closeKeptWatch = connect(&zyn::GuiWaits::Instance(), &zyn::GuiWaits::CloseKept, this,
                               [this] { m_closeKept = true; });
    if (auto* window = qobject_cast<QMainWindow*>(CProjMgrApp::MainWindow()))
    {
        m_statusBarProgress = new FlatProgressBar;
        m_statusBarProgress->setFixedWidth(160);
        window->statusBar()->addPermanentWidget(m_statusBarProgress);
    }
    // The first step shows at once, before its first wait for the board.
    m_lastPresent = zyn::GetTickCount() - kRepaintInterval;
}

void CFlashLdrView::DownloadFinished()
{
    if (ProjMgrIF* tool = Tool())
        tool->GetLog().flushOnEndl = false;
    // The outcome stays in the status bar, over anything told before it; its
    // bar goes.
    m_statusBarHeld = false;
    m_ending = true;
    Present();
    m_ending = false;
    m_heldTold.clear();
    m_downloading = false;
    disconnect(m_closeKeptWatch);
    m_closeKept = false;
    m_wait.reset();
    if (m_statusBarProgress)
        delete m_statusBarProgress.data();
    if (m_transportChangePending)
    {
        m_transportChangePending = false;
        MakeTransport();
    }
}

void CFlashLdrView::Present()
{
    m_dirty = false;
    m_lastPresent = zyn::GetTickCount();
    m_status->setText(Q(m_pending.status));
    m_second->setText(Q(m_pending.second));
    m_progress->setRange(m_pending.low, m_pending.high);
    m_progress->setValue(m_pending.pos);
    if (m_downloading)
    {
        if (const unsigned refusals = m_claim.Refusals(); refusals != m_refusalsTold)
        {
            // Another part of the program told the user why it sent nothing.
            m_refusalsTold = refusals;
            m_statusBarHeld = true;
            m_statusBarHeldSince = zyn::GetTickCount();
        }
        // So is a text told about one of the download's waits: the board has
        // not answered for a while, or a click made meanwhile was not done.
        if (const zyn::WaitTexts* texts = ShellWaitTexts())
            if (const QString told = texts->ToldShown(); !told.isEmpty() && told != m_heldTold)
            {
                m_heldTold = told;
                m_statusBarHeld = true;
                m_statusBarHeldSince = zyn::GetTickCount();
            }
        if (Helper* helper = GetHelper(); helper && !StatusBarHeld())
        {
            m_statusBarText = m_pending.status;
            m_heldTold.clear();
            helper->StatusText(m_pending.status);
        }
        if (m_statusBarProgress)
        {
            m_statusBarProgress->setRange(m_pending.low, m_pending.high);
            m_statusBarProgress->setValue(m_pending.pos);
        }
    }
}

tostream& CFlashLdrView::Channel() const
{
    ProjMgrIF* tool = Tool();
    return tool ? tool->GetLog() : GetNullStream();
}

void CFlashLdrView::ShowTold(const CString& text)
{
    // During a download the status line shows its progress; the status bar
    // keeps the text a while over it instead.
    if (m_downloading)
    {
        m_statusBarHeld = true;
        m_statusBarHeldSince = zyn::GetTickCount();
        return;
    }
    SetStatus(text);
}

zyn::WaitTexts* CFlashLdrView::ShellWaitTexts()
{
    auto* window = qobject_cast<QMainWindow*>(CProjMgrApp::MainWindow());
    auto* bar = window ? qobject_cast<FrameStatusBar*>(window->statusBar()) : nullptr;
    return bar ? &bar->GetWaitTexts() : nullptr;
}

bool CFlashLdrView::StatusBarHeld() const
{
    if (m_ending)
        return false;
    if (m_closeKept)
        return true; // told, and true until the download has ended
    return m_statusBarHeld && static_cast<std::uint32_t>(zyn::GetTickCount() - m_statusBarHeldSince) < kToldShownTime;
}

void CFlashLdrView::SetStatus(const CString& text)
{
    m_pending.status = text;
    m_dirty = true;
    // A new step shows at once where the repaints allow: the board may keep
    // it waiting before the next turn of the events.
    if (!m_downloading ||
        (!text.IsEmpty() && static_cast<std::uint32_t>(zyn::GetTickCount() - m_lastPresent) >= kRepaintInterval))
        Present();
}

void CFlashLdrView::SetSecondStatus(const CString& text)
{
    m_pending.second = text;
    m_dirty = true;
    if (!m_downloading)
        Present();
}

void CFlashLdrView::SetProgressRange(int low, int high)
{
    m_pending.low = low;
    m_pending.high = high;
    m_dirty = true;
    if (!m_downloading)
        Present();
}

void CFlashLdrView::SetProgressPos(int pos)
{
    m_pending.pos = pos;
    m_dirty = true;
    if (!m_downloading)
        Present();
}

void CFlashLdrView::Pump()
{
    if (m_dirty && static_cast<std::uint32_t>(zyn::GetTickCount() - m_lastPresent) >= kRepaintInterval)
        Present();
    QCoreApplication::processEvents();
}

void CFlashLdrView::Log(const CString& line, LogStyle style)
{
    ProjMgrIF* tool = Tool();
    if (!tool)
        return;
    tostream& log = tool->GetLog();
    if (style == LogStyle::Warning)
        log << LogWarning << line << std::endl << LogNormal;
    else
        log << line << std::endl;
}

void CFlashLdrView::LogSectorDiff(const std::uint8_t* data, std::size_t count, const std::uint8_t* cached)
{
    if (ProjMgrIF* tool = Tool())
        tool->GetLog() << HexDumpCompare(data, count, cached);
}

void CFlashLdrView::SetInterfaceText(const CString& text)
{
    m_interface->setText(Q(text));
}

void CFlashLdrView::SetIdTexts(const CString& manufacturer, const CString& device)
{
    m_manufacturer->setText(Q(manufacturer));
    m_device->setText(Q(device));
}

void CFlashLdrView::SetExpectedChecksum(const CString& text)
{
    m_expected->setText(Q(text));
}

void CFlashLdrView::SetReturnedChecksum(const CString& text)
{
    m_returned->setText(Q(text));
}

void CFlashLdrView::SetRegion(std::uint32_t start, std::uint32_t length)
{
    m_regionStart->setText(Q(CString::Formatted("0x%.8X", start)));
    m_regionSize->setText(Q(CString::Formatted("0x%.8X", length)));
}

void CFlashLdrView::RangeMoved(std::uint32_t start, std::uint32_t end)
{
    ProjMgrIF* tool = Tool();
    if (!tool)
        return;
    CDefaults::Values& values = tool->Defaults().current;
    values.rangeStart = start;
    values.rangeEnd = end;
    tool->Defaults().MarkModifiedIfChanged();
    m_showing = true;
    m_rangeStart->setText(Q(CString::Formatted("0x%x", start)));
    m_rangeEnd->setText(Q(CString::Formatted("0x%x", end)));
    m_showing = false;
    tool->SetModified(true);
}

void CFlashLdrView::FocusBootLoaderSize()
{
    m_bootSize->setFocus();
}
