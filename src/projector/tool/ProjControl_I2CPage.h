#pragma once

#include "app/tools/CSelectionPage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;

// "I2C Command": reads or writes up to 12 bytes at a device address and
// sub-address by hand, through the projector-control tool's current link.
// Each edit is checked when it is left after typing; the data is a number of
// up to 24 hexadecimal digits held as three 32-bit words.
class ProjControl_I2CPage : public CSelectionPage
{
public:
    static constexpr std::uint32_t kTemplateId = 10002;
    static constexpr int kAddressId = 10103;
    static constexpr int kDataId = 10104;
    static constexpr int kSubAddressId = 10105;
    static constexpr int kBytesId = 10111;
    static constexpr int kReadId = 10171;
    static constexpr int kWriteId = 10172;
    static constexpr int kMaxBytes = 12;

    ProjControl_I2CPage();
    ~ProjControl_I2CPage() override;

    // The checks run when an edit is left after typing.
    bool CheckAddress();
    bool CheckSubAddress();
    bool CheckData();
    void OnWrite();
    void OnRead();
    // Typing into an edit: it must be checked again.
    void OnEditChanged(int id);
    void OnBytesChanged(int index);

    QLineEdit* GetAddressEdit() const { return m_addressEdit; }
    QLineEdit* GetSubAddressEdit() const { return m_subAddressEdit; }
    QLineEdit* GetDataEdit() const { return m_dataEdit; }
    QComboBox* GetBytesCombo() const { return m_bytes; }
    int GetByteCount() const { return m_byteCount; }
    int GetAddress() const { return m_address; }
    int GetSubAddress() const { return m_subAddress; }
    // High, middle, low.
    const std::array<std::uint32_t, 3>& GetDataWords() const { return m_data; }

protected:
    void OnInitDialog(QWidget& panel) override;

private:
    bool CheckByte(QLineEdit* edit, const char* what, int& value, bool& changed, bool& valid);
    void Leave(int id);

    int m_byteCount = 0;
    bool m_addressChanged = false;
    bool m_subAddressChanged = false;
    bool m_dataChanged = false;
    int m_address = 0;
    int m_subAddress = 0;
    std::array<std::uint32_t, 3> m_data{};
    bool m_dataValid = false;
    bool m_addressValid = false;
    bool m_subAddressValid = false;

    QPointer<QLineEdit> m_addressEdit;
    QPointer<QLineEdit> m_subAddressEdit;
    QPointer<QLineEdit> m_dataEdit;
    QPointer<QComboBox> m_bytes;
    std::unique_ptr<QObject> m_focusWatch;
};
