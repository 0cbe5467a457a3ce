#pragma once

#include "log/view/PreferencePage.h"

class QComboBox;

// "Flash Loader" in the Preferences dialog: the auto-restart delay, the
// programming-mode delay and the I2C speed negotiated with the device, in
// the settings section "FlashLoader".
class CFlashLoaderPrefs : public PreferencePage
{
public:
    static constexpr int kDialogId = 6008;
    static constexpr int kAutoRestart = 6030;
    static constexpr int kProgrammingModeDelay = 6031;
    static constexpr int kDeviceSpeed = 1038;

    explicit CFlashLoaderPrefs(QWidget* parent = nullptr);

    void OnInitDialog() override;
    // Writes the programming-mode delay when it was edited.
    bool OnApply() override;

    // What the page shows when no delay is stored: the one the loader would
    // use over the configured link.
    static int ShownDefaultDelay();

private:
    QComboBox* m_autoRestart = nullptr;
    QComboBox* m_delay = nullptr;
    QComboBox* m_speed = nullptr;
    bool m_delayEdited = false;
    bool m_filling = false;
};
