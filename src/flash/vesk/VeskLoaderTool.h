#pragma once

#include "app/tools/QVTool.h"
#include "flash/vesk/CVeskDefaults.h"

#include <cstdint>
#include <memory>

class QVDocTemplate;
class VeskLoaderView;
class tostream;
namespace zyn
{
class Document;
}

// The small-projector loader: one window that writes a flash image through
// the small projector's ASIC, and the defaults it remembers. The shell
// creates it by the class name "VeskLoaderTool".
class VeskLoaderTool : public QVTool, public CVeskDefaults::Owner
{
public:
    static constexpr const char* kClassName = "VeskLoaderTool";
    static constexpr const char* kToolName = "Vesk Loader";
    static constexpr std::uint32_t kResourceId = 17000;
    static constexpr const char* kProjectFile = "VeskLoader.defaults";

    VeskLoaderTool();
    ~VeskLoaderTool() override;
    VeskLoaderTool(const VeskLoaderTool&) = delete;
    VeskLoaderTool& operator=(const VeskLoaderTool&) = delete;

    // The one tool, or null.
    static VeskLoaderTool* Get();
    // Enters the class in the shell's tool registry.
    static void RegisterClass();

    const CString& GetName() const override;
    void Initialize(unsigned int flags) override;
    void SetProject(QVProject* project) override;
    bool ShowTool() override;
    // Closes the window; while a download runs, once it has ended.
    void CloseTool() override;
    // Reloads the defaults and finds the image again; the load's result.
    bool SaveModified() override;
    bool Save() override;
    std::vector<CString> GetProjectFileList() override { return {kProjectFile}; }
    std::vector<CString> GetProjectFileList2() override { return {kProjectFile}; }
    bool OnIdle(long count) override;
    std::vector<PreferencePageFactory> GetPreferencePages() override;

    // CVeskDefaults::Owner: the modified state lives in the host's tool
    // record, reached through the project.
    QVProject* GetProject() const override { return m_project; }
    void SetModified(bool modified) override;
    bool IsModified() const;

    CVeskDefaults& GetDefaults() { return m_defaults; }
    tostream& GetLog() { return *m_log; }
    QVDocTemplate* GetDocTemplate() const { return m_template.get(); }
    zyn::Document* GetDocument() const;
    // The window's view, or null while none is open.
    VeskLoaderView* GetView() const;
    // The view tells when a download has ended: a close asked for meanwhile
    // happens now.
    void OnDownloadEnded();

private:
    void CloseDocuments();

    QVProject* m_project = nullptr;
    std::unique_ptr<tostream> m_log;
    std::unique_ptr<QVDocTemplate> m_template;
    zyn::Document* m_document = nullptr;
    CVeskDefaults m_defaults{*this};
    bool m_closePending = false;
};
