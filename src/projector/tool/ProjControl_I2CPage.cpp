#include "projector/tool/ProjControl_I2CPage.h"

#include "links/core/I2C.h"
#include "platform/MessageBoxService.h"
#include "platform/Numbers.h"
#include "platform/gui/ControlIds.h"
#include "projector/executor/IProjectorHost.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

namespace
{
void Box(const CString& text)
{
    zyn::MessageBox(text.GetString(), zyn::MB_OK | zyn::MB_ICONERROR);
}

// The whole text as one hexadecimal number ("0x" allowed); none when it is
// not one.
std::optional<std::uint32_t> Hex(const std::string& text)
{
    const zyn::ParsedInteger parsed = zyn::ParseUnsigned(text.c_str(), 16);
    if (parsed.end == text.c_str() || *parsed.end != '\0')
        return std::nullopt;
    return parsed.bits;
}

I2C* Transport()
{
    IProjectorHost* host = IProjectorHost::Get();
    return host ? host->GetCurrentTransport() : nullptr;
}

// Runs the check of an edit when the focus leaves it.
class FocusWatch : public QObject
{
public:
    explicit FocusWatch(std::function<void(QObject*)> left) : m_left(std::move(left)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            m_left(watched);
        return false;
    }

private:
    std::function<void(QObject*)> m_left;
};
} // namespace

ProjControl_I2CPage::ProjControl_I2CPage() : CSelectionPage("I2C Command", kTemplateId)
{
    // While this page is shown the page commands of the view do not apply.
    for (std::uint32_t id : {10106u, 10107u, 42003u})
        zyn::CommandTarget::OnUpdate(id, [](zyn::CmdUI& cmdUI) { cmdUI.Enable(false); });
    OnCommand(kReadId, [this] { OnRead(); });
    OnCommand(kWriteId, [this] { OnWrite(); });
}

ProjControl_I2CPage::~ProjControl_I2CPage() = default;

void ProjControl_I2CPage::OnInitDialog(QWidget& panel)
{
    auto* layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* grid = new QGridLayout;
    auto edit = [&](const char* label, int id, int row)
    {
        grid->addWidget(new QLabel(QString::fromUtf8(label), &panel), row, 0);
        auto* line = new QLineEdit(&panel);
        zyn::SetControlId(*line, id);
        line->setMinimumWidth(row == 2 ? 240 : 90);
        grid->addWidget(line, row, 1, Qt::AlignLeft);
        QObject::connect(line, &QLineEdit::textEdited, line, [this, id] { OnEditChanged(id); });
        return line;
    };
    m_addressEdit = edit("Address:", kAddressId, 0);
    m_subAddressEdit = edit("Sub Address:", kSubAddressId, 1);
    m_dataEdit = edit("Data:", kDataId, 2);
    grid->addWidget(new QLabel(QStringLiteral("Bytes:"), &panel), 3, 0);
    m_bytes = new QComboBox(&panel);
    zyn::SetControlId(*m_bytes, kBytesId);
    for (int i = 0; i <= kMaxBytes; ++i)
        m_bytes->addItem(QString::number(i));
    m_bytes->setCurrentIndex(m_byteCount);
    grid->addWidget(m_bytes, 3, 1, Qt::AlignLeft);
    QObject::connect(m_bytes, &QComboBox::currentIndexChanged, m_bytes,
                     [this](int index) { OnBytesChanged(index); });
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* text, int id, void (ProjControl_I2CPage::*handler)())
    {
        auto* push = new QPushButton(QString::fromUtf8(text), &panel);
        push->setAutoDefault(false);
        zyn::SetControlId(*push, id);
        QObject::connect(push, &QPushButton::clicked, push, [this, handler] { (this->*handler)(); });
        buttons->addWidget(push);
    };
    button("Read", kReadId, &ProjControl_I2CPage::OnRead);
    button("Write", kWriteId, &ProjControl_I2CPage::OnWrite);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();

    m_focusWatch = std::make_unique<FocusWatch>(
        [this](QObject* watched)
        {
            if (watched == m_addressEdit)
                Leave(kAddressId);
            else if (watched == m_subAddressEdit)
                Leave(kSubAddressId);
            else if (watched == m_dataEdit)
                Leave(kDataId);
        });
    for (QLineEdit* line : {m_addressEdit.data(), m_subAddressEdit.data(), m_dataEdit.data()})
        line->installEventFilter(m_focusWatch.get());
}

void ProjControl_I2CPage::OnEditChanged(int id)
{
    switch (id)
    {
    case kAddressId:
        m_addressChanged = true;
        m_addressValid = false;
        break;
    case kSubAddressId:
        m_subAddressChanged = true;
        m_subAddressValid = false;
        break;
    case kDataId:
        m_dataChanged = true;
        m_dataValid = false;
        break;
    default:
        break;
    }
}

void ProjControl_I2CPage::Leave(int id)
{
    if (id == kAddressId && m_addressChanged)
        CheckAddress();
    else if (id == kSubAddressId && m_subAddressChanged)
        CheckSubAddress();
    else if (id == kDataId && m_dataChanged)
        CheckData();
}

void ProjControl_I2CPage::OnBytesChanged(int index)
{
    m_byteCount = std::clamp(index, 0, kMaxBytes);
}

bool ProjControl_I2CPage::CheckByte(QLineEdit* edit, const char* what, int& value, bool& changed, bool& valid)
{
    if (!edit)
        return false;
    const std::string text = CString::FromQString(edit->text()).str();
    const std::optional<std::uint32_t> number = Hex(text);
    if (!number)
    {
        Box(CString::Formatted("Error: %s must be valid hex number, not \"%s\"", what, text.c_str()));
        return false;
    }
    if (*number > 0xFF)
    {
        Box(CString::Formatted("Error: %s not in valid range 0x%.2X - 0x%.2X", what, 0, 0xFF));
        return false;
    }
    value = static_cast<int>(*number);
    edit->setText(CString::Formatted("0x%X", static_cast<unsigned int>(value)).ToQString());
    changed = false;
    valid = true;
    return true;
}

bool ProjControl_I2CPage::CheckAddress()
{
    return CheckByte(m_addressEdit, "Address", m_address, m_addressChanged, m_addressValid);
}

bool ProjControl_I2CPage::CheckSubAddress()
{
    return CheckByte(m_subAddressEdit, "Sub-Address", m_subAddress, m_subAddressChanged, m_subAddressValid);
}

bool ProjControl_I2CPage::CheckData()
{
    if (!m_dataEdit)
        return false;
    const std::string typed = CString::FromQString(m_dataEdit->text()).str();
    std::size_t begin = 0;
    while (begin < typed.size() && (typed[begin] == ' ' || typed[begin] == '\t'))
        ++begin;
    while (begin < typed.size() && (typed[begin] == '0' || typed[begin] == 'x' || typed[begin] == 'X'))
        ++begin;
    std::string_view digits(typed);
    digits.remove_prefix(begin);
    if (digits.empty())
        digits = "0";
    if (digits.size() > 24)
        return false; // stays invalid; Write says so
    for (char ch : digits)
        if (!zyn::IsXDigit(ch))
        {
            Box(CString::Formatted("Error: Data must be valid hex number, not \"%s\"", typed.c_str()));
            return false;
        }
    std::array<std::uint32_t, 3> words{};
    const std::size_t count = digits.size();
    // Eight digits a word, counted from the right.
    for (std::size_t i = 0; i < count; ++i)
    {
        const char ch = digits[i];
        const std::uint32_t value = zyn::IsDigit(ch) ? static_cast<std::uint32_t>(ch - '0')
                                                     : static_cast<std::uint32_t>((ch | 0x20) - 'a' + 10);
        std::uint32_t& word = words[2 - (count - 1 - i) / 8];
        word = (word << 4) | value;
    }
    m_data = words;
    CString text;
    if (count <= 8)
        text.Format("0x%X", words[2]);
    else if (count <= 16)
        text.Format("0x%X%.8X", words[1], words[2]);
    else
        text.Format("0x%X%.8X%.8X", words[0], words[1], words[2]);
    m_dataEdit->setText(text.ToQString());
    m_dataChanged = false;
    m_dataValid = true;
    return true;
}

void ProjControl_I2CPage::OnWrite()
{
    if (!m_dataValid || !m_addressValid || !m_subAddressValid)
    {
        Box("Error: Data and Addresses must all be valid hex numbers");
        return;
    }
    std::array<std::uint8_t, kMaxBytes> bytes{};
    for (std::size_t word = 0; word < 3; ++word)
        for (std::size_t i = 0; i < 4; ++i)
            bytes[word * 4 + i] = static_cast<std::uint8_t>(m_data[word] >> (24 - 8 * i));
    if (IProjectorHost::RefusedOnCurrentLink("I2C Command Write"))
        return;
    I2C* transport = Transport();
    const int status =
        transport ? transport->SendData(bytes.data() + (kMaxBytes - m_byteCount),
                                        static_cast<std::uint8_t>(m_address), m_subAddress, m_byteCount)
                  : -1;
    if (status != 0)
        Box("Error: Data transmission did not complete.");
}

void ProjControl_I2CPage::OnRead()
{
    if (!m_addressValid)
    {
        Box("Error: Address must be valid hex number");
        return;
    }
    std::array<std::uint8_t, kMaxBytes> bytes{};
    if (IProjectorHost::RefusedOnCurrentLink("I2C Command Read"))
        return;
    I2C* transport = Transport();
    if (!transport)
        return;
    const auto address = static_cast<std::uint8_t>(m_address + 1);
    if (transport->ReadStr(address, bytes.data() + (kMaxBytes - m_byteCount), m_byteCount) != 0)
        return;
    for (std::size_t word = 0; word < 3; ++word)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = (value << 8) | bytes[word * 4 + i];
        m_data[word] = value;
    }
    CString text("0x");
    std::size_t first = 0;
    while (first < 2 && m_data[first] == 0)
        ++first;
    text.AppendFormat("%X", m_data[first]);
    for (std::size_t word = first + 1; word < 3; ++word)
        text.AppendFormat("%.8X", m_data[word]);
    if (m_dataEdit)
        m_dataEdit->setText(text.ToQString());
    m_dataChanged = false;
    m_dataValid = true;
}
