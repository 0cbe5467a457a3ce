#pragma once

#include "log/view/PreferencePage.h"

class QComboBox;
class QLineEdit;

// "Flash Loader" in the Preferences dialog: the auto-restart delay, the
// programming-mode delay, the I2C speed negotiated with the device and the
// two unlock values of the device's firmware, in the settings section
// "FlashLoader".
class CFlashLoaderPrefs : public PreferencePage
{
public:
    static constexpr int kDialogId = 6008;
    static constexpr int kAutoRestart = 6030;
    static constexpr int kProgrammingModeDelay = 6031;
    static constexpr int kDeviceSpeed = 1038;
    static constexpr int kUnlockValue1 = 6040;
    static constexpr int kUnlockValue2 = 6041;

    explicit CFlashLoaderPrefs(QWidget* parent = nullptr);

    void OnInitDialog() override;
    // Writes the programming-mode delay and the unlock values that were
    // edited. An unlock value is decimal (a leading zero too: "010" is ten)
    // or "0x" hexadecimal; one that is no byte is refused with a box naming
    // the value and that rule: the page stays open and nothing is written.
    // The values are stored as numbers, as the loader reads them.
    bool OnApply() override;

    // What the page shows when no delay is stored: the one the loader would
    // use over the configured link.
    static int ShownDefaultDelay();

private:
    QComboBox* m_autoRestart = nullptr;
    QComboBox* m_delay = nullptr;
    QComboBox* m_speed = nullptr;
    QLineEdit* m_unlock[2] = {nullptr, nullptr};
    bool m_unlockEdited[2] = {false, false};
    bool m_delayEdited = false;
    bool m_filling = false;
};
