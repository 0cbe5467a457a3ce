/*
 * Edits an SPI frame format held in m_values, which sits between the profile section and the
 * controls. InitDialog reads the profile into it, ToControls and FromControls move it to and from
 * the widgets, and OnOK writes it out. Choosing a protocol overwrites some of the values and
 * changes which controls are enabled. Combo indexes serve as the stored numbers, except for the
 * data width, which is offset by kMinWidth.
 */
#include "app/options/ConfigureSPIDlg.h"

#include "app/widgets/DialogData.h"
#include "platform/MessageBoxService.h"
#include "platform/settings/Profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
// The two bounds give 13 items, and item i stands for a width of i + 4 bits.
constexpr int kMinWidth = 4;
constexpr int kMaxWidth = 16;

// The order of the items matters: each item's index is the number written to the profile.
QComboBox* Combo(QWidget* parent, int id, std::initializer_list<const char*> items)
{
    auto* combo = dialogdata::Make<QComboBox>(parent, id);
    for (const char* item : items)
        combo->addItem(QString::fromUtf8(item));
    return combo;
}

// Selects item `index`, none when there is no such item.
void Select(QComboBox& combo, int index)
{
    // Index -1 leaves the combo blank, which Selected later takes as the sign to keep the stored
    // value.
    combo.setCurrentIndex(index >= 0 && index < combo.count() ? index : -1);
}

// The selected item, or `kept` when none is selected (a stored value no item shows).
int Selected(const QComboBox& combo, int kept)
{
    return combo.currentIndex() >= 0 ? combo.currentIndex() : kept;
}
} // namespace

ConfigureSPIDlg::ConfigureSPIDlg(QWidget* parent, CString section) : QDialog(parent), m_section(std::move(section))
{
    setWindowTitle(QStringLiteral("SPI Configuration"));
    zyn::SetControlId(*this, kDialogId);
    setMinimumWidth(340);
    m_dataWidth = dialogdata::Make<QComboBox>(this, kDataWidth);
    for (int width = kMinWidth; width <= kMaxWidth; ++width)
        m_dataWidth->addItem(QStringLiteral("%1 bits").arg(width));
    // Must stay in the order of the Protocol enum, since the index is compared with its values.
    m_protocol = Combo(this, kProtocol, {"Motorola", "Corvant", "National"});
    m_clockPhase = Combo(this, kClockPhase, {"Low", "High"});
    m_clockPolarity = Combo(this, kClockPolarity, {"Low", "High"});
    m_continuous = Combo(this, kContinuous, {"Frame", "Continuous"});
    m_msbFirst = Combo(this, kMsbFirst, {"LSB first", "MSB first"});
    m_selectPrecede = dialogdata::Make<QCheckBox>(this, kSelectPrecede, "&Enable select precede");
    auto* reset = dialogdata::Make<QPushButton>(this, kReset, "&Reset all to default");
    // Keeps Enter from triggering the reset, as buttons in a QDialog are auto-default otherwise.
    reset->setAutoDefault(false);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Data width:"), m_dataWidth);
    form->addRow(QStringLiteral("&Protocol:"), m_protocol);
    form->addRow(QStringLiteral("Clock p&hase:"), m_clockPhase);
    form->addRow(QStringLiteral("Clock p&olarity:"), m_clockPolarity);
    form->addRow(QStringLiteral("&Select Toggle:"), m_continuous);
    form->addRow(QStringLiteral("&Bit order:"), m_msbFirst);
    form->addRow(m_selectPrecede);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(reset, QDialogButtonBox::ResetRole);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    zyn::SetControlId(*ok, zyn::IDOK);
    zyn::SetControlId(*cancel, zyn::IDCANCEL);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(reset, &QPushButton::clicked, this, [this] { OnReset(); });
    // The activated signal comes only from a user's choice, not from setCurrentIndex, so
    // ToControls can set this combo without running the protocol rules again.
    connect(m_protocol, &QComboBox::activated, this, [this] { OnProtocolChanged(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void ConfigureSPIDlg::InitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    const zyn::Profile& profile = zyn::GetProfile();
    const char* section = m_section.GetString();
    auto read = [&](const char* entry, int fallback)
    { return static_cast<int>(profile.GetProfileInt(section, entry, fallback)); };
    // The fallbacks here repeat the defaults of Values, so an empty section opens with the same
    // settings as OnReset gives; change both together.
    m_values.dataWidth = read("DataWidth", 8);
    m_values.protocol = read("Protocol", kMotorola);
    m_values.clockPhase = read("ClockPhase", 0);
    m_values.clockPolarity = read("ClockPolarity", 0);
    m_values.continuous = read("ContinuousMode", 1);
    m_values.msbFirst = read("MsbFirst", 1);
    m_values.selectPrecede = read("SelectPrecede", 0) != 0;
    ToControls();
    // Stored values that conflict with the protocol are replaced before the dialog is seen.
    // National with a stored polarity of 1 opens showing Low, and the profile changes only on OK.
    ApplyProtocolRules();
}

int ConfigureSPIDlg::DoModal()
{
    InitDialog();
    return exec();
}

void ConfigureSPIDlg::ToControls()
{
    // A width of 8 selects index 4, "8 bits". A stored 20 would give index 16, beyond the 13
    // items, and leaves the combo blank.
    Select(*m_dataWidth, m_values.dataWidth - kMinWidth);
    Select(*m_protocol, m_values.protocol);
    Select(*m_clockPhase, m_values.clockPhase);
    Select(*m_clockPolarity, m_values.clockPolarity);
    Select(*m_continuous, m_values.continuous);
    Select(*m_msbFirst, m_values.msbFirst);
    m_selectPrecede->setChecked(m_values.selectPrecede);
}

void ConfigureSPIDlg::FromControls()
{
    // With nothing selected the width read from the profile is kept, so a stored 20 survives OK
    // unless the user picks another.
    if (m_dataWidth->currentIndex() >= 0)
        m_values.dataWidth = m_dataWidth->currentIndex() + kMinWidth;
    m_values.protocol = Selected(*m_protocol, m_values.protocol);
    m_values.clockPhase = Selected(*m_clockPhase, m_values.clockPhase);
    m_values.clockPolarity = Selected(*m_clockPolarity, m_values.clockPolarity);
    m_values.continuous = Selected(*m_continuous, m_values.continuous);
    m_values.msbFirst = Selected(*m_msbFirst, m_values.msbFirst);
    m_values.selectPrecede = m_selectPrecede->isChecked();
}

// Works on m_values and then overwrites the controls, so edits still only in the controls must be
// fetched with FromControls first. Motorola fixes nothing: on returning to it from Corvant, the
// phase stays High and the select toggle stays at Frame until changed.
void ConfigureSPIDlg::ApplyProtocolRules()
{
    if (m_values.protocol == kCorvant)
    {
        m_values.clockPhase = 1;
        m_values.continuous = 0;
        m_values.selectPrecede = false;
        m_values.clockPolarity = 0;
    }
    else if (m_values.protocol == kNational)
    {
        // Unlike Corvant, National leaves the select toggle as it was, and ApplyEnabling keeps
        // that control usable.
        m_values.clockPhase = 0;
        m_values.selectPrecede = false;
        m_values.clockPolarity = 0;
    }
    ToControls();
    ApplyEnabling();
}

void ConfigureSPIDlg::ApplyEnabling()
{
    m_selectPrecede->setEnabled(m_values.protocol == kCorvant);
    // Phase and polarity are free only under Motorola; the other two protocols have just set them
    // to fixed values.
    m_clockPhase->setEnabled(m_values.protocol == kMotorola);
    m_clockPolarity->setEnabled(m_values.protocol == kMotorola);
    m_continuous->setEnabled(m_values.protocol != kCorvant);
}

// The controls are read first so that the new protocol and unsaved edits, such as a changed data
// width, survive the ToControls call inside ApplyProtocolRules.
void ConfigureSPIDlg::OnProtocolChanged()
{
    FromControls();
    ApplyProtocolRules();
}

// The defaults select Motorola, which has no fixed values, so updating the enabling is enough.
// Nothing is written until OK.
void ConfigureSPIDlg::OnReset()
{
    m_values = Values();
    ToControls();
    ApplyEnabling();
}

void ConfigureSPIDlg::OnOK()
{
    // Fetches the latest edits, since apart from a protocol change the controls do not update
    // m_values themselves. Disabled controls are read too, so the values a protocol fixed are
    // stored with the rest.
    FromControls();
    zyn::Profile& profile = zyn::GetProfile();
    const char* section = m_section.GetString();
    profile.WriteProfileInt(section, "DataWidth", m_values.dataWidth);
    profile.WriteProfileInt(section, "Protocol", m_values.protocol);
    profile.WriteProfileInt(section, "ContinuousMode", m_values.continuous);
    profile.WriteProfileInt(section, "MsbFirst", m_values.msbFirst);
    profile.WriteProfileInt(section, "SelectPrecede", m_values.selectPrecede ? 1 : 0);
    profile.WriteProfileInt(section, "ClockPhase", m_values.clockPhase);
    profile.WriteProfileInt(section, "ClockPolarity", m_values.clockPolarity);
    accept();
}
