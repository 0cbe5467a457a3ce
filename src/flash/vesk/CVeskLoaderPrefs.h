#pragma once

#include "log/view/PreferencePage.h"

class QComboBox;
class QLineEdit;

// "Vesk Loader" in the Preferences dialog: the I2C speed of downloads and
// the ASIC's I2C address.
class CVeskLoaderPrefs : public PreferencePage
{
public:
    static constexpr int kDialogId = 17009;
    static constexpr int kSpeed = 1038;
    static constexpr int kSlaveAddress = 17006;

    explicit CVeskLoaderPrefs(QWidget* parent = nullptr);

    void OnInitDialog() override;
    // Stores the speed and the address; refuses an address that is not an
    // even one from 0x02 to 0xFE.
    bool OnApply() override;

    QComboBox* Speed() const { return m_speed; }
    QLineEdit* SlaveAddress() const { return m_address; }

private:
    QComboBox* m_speed = nullptr;
    QLineEdit* m_address = nullptr;
};
