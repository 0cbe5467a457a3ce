#pragma once

#include "platform/CString.h"

#include <QDialog>
#include <QPoint>
#include <QRect>

#include <memory>
#include <vector>

class QPushButton;
class QTableWidget;

// The program's modules and the plug-in libraries of the project's library
// folder, with their versions and build dates.
class CCreditsDlg : public QDialog
{
public:
    static constexpr int kDialogId = 255;
    static constexpr int kModuleListId = 529;
    static constexpr int kPluginListId = 530;
    static constexpr int kToggleId = 502;
    static constexpr int kStaticId = 503;

    struct ModuleInfo
    {
        CString name;
        CString version;
        CString date; // "MM/DD/YYYY"
    };

    // `programFolder` and `libraryFolder` end with '/'; `toolNames` are the
    // hosted tools' names (empty names add nothing).
    CCreditsDlg(QWidget* parent, CString programFolder, CString libraryFolder, std::vector<CString> toolNames);
    // The dialog for the running program, its tools and the open project.
    static std::unique_ptr<CCreditsDlg> ForApplication(QWidget* parent);
    // Runs that dialog.
    static void ShowForApplication(QWidget* parent);

    const std::vector<ModuleInfo>& Modules() const { return m_modules; }
    const std::vector<ModuleInfo>& Plugins() const { return m_plugins; }
    bool IsExpanded() const { return m_expanded; }
    // The "Tools Info"/"Close Info" button.
    void OnToggle();

    // Appends `name` of `folder` to `list` unless the file cannot be read.
    static void AddModule(std::vector<ModuleInfo>& list, const CString& folder, const CString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Fill(QTableWidget& table, const std::vector<ModuleInfo>& modules);

    std::vector<ModuleInfo> m_modules;
    std::vector<ModuleInfo> m_plugins;
    QTableWidget* m_moduleList = nullptr;
    QTableWidget* m_pluginList = nullptr;
    QPushButton* m_toggle = nullptr;
    bool m_expanded = false;
    QRect m_client;     // the dialog's client area after initialisation
    QRect m_moduleRect; // the module list's area
    QPoint m_dragOffset;
};
