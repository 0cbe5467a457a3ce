#pragma once

#include <QToolBar>

#include <string>
#include <vector>

class QAction;
class QComboBox;
class QMainWindow;

namespace zyn
{
class CommandTarget;
}

// The dockable "Orvane USB Satellites" bar of the main frame. Several Orvane
// projectors may be attached over USB at once; while the link type is the
// Orvane USB link (12) the user picks the one to talk to here. The choice goes
// to the link layer as the device selection, whose listeners rebuild their
// links on it. Devices are named by where they sit on the USB bus.
class OrvaneToolbar : public QToolBar
{
public:
    static constexpr int kBarId = 536;
    static constexpr std::uint32_t kRefreshCommand = 283;
    static constexpr int kDeviceComboId = 204;
    static constexpr const char* kTitle = "Orvane USB Satellites";

    // The ids the enumeration uses when the settings name none.
    struct DefaultIds
    {
        int vendorId;
        int productId;
    };

    // `route` takes the bar's two commands (283 refresh, 204 selection) and
    // hands them back to OnRefreshDevices and OnDeviceSelChange, as the main
    // frame routes its bars' commands; without one the bar runs them itself.
    OrvaneToolbar(QWidget* parent, DefaultIds defaults, zyn::CommandTarget* route = nullptr);
    ~OrvaneToolbar() override;

    // Docks the bar in the frame; then, unless the stored link type is 12, it
    // is hidden; otherwise the attached devices are listed, the first is
    // chosen and the link layer is told. False when the bar exists already.
    bool Create(QMainWindow& frame);
    // Shows or hides the bar; showing it with devices listed puts the first
    // in the box (the link layer is not told). True.
    bool Show(bool show);
    // Lists the attached devices again and keeps the chosen one by its name;
    // when it is gone no entry is chosen and the name stays (the link layer
    // keeps it too). True.
    bool FillDeviceList();
    // The entry in the box becomes the chosen device; false when none is.
    bool OnDeviceSelChange();
    bool OnRefreshDevices();
    // A device came (true) or went.
    void OnDeviceChange(bool attached);

    const std::string& SelectedDevice() const { return m_selected; }
    QComboBox* DeviceCombo() const { return m_combo; }
    QAction* RefreshAction() const { return m_refresh; }

private:
    // The names of the attached devices for the stored ids; false when the
    // enumeration fails or finds none.
    bool ListDevices(std::vector<std::string>& names) const;
    void Choose(const std::string& name);

    DefaultIds m_defaults;
    zyn::CommandTarget* m_route;
    QAction* m_refresh = nullptr;
    QComboBox* m_combo = nullptr;
    std::string m_selected;
    bool m_created = false;
};
