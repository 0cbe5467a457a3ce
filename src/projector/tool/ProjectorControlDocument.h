#pragma once

#include "app/tools/QVDocument.h"
#include "layout/fields/FieldProducer.h"
#include "layout/fields/FieldProducerGroup.h"
#include "platform/CString.h"

#include <functional>
#include <list>
#include <memory>
#include <vector>

class CSelectionPage;
class CSelectionView;
class I2CPage;
class I2CParser;
class TagPage;

// The one document of the projector-control tool: the enabled ".projector"
// files of the tool's list parsed into pages, status panes and registered
// commands. The page producer (notify-own set) and the command producer
// (notify-own cleared) are linked in one group: a change on a page reaches
// the executor, a value the executor reads reaches the pages but is never
// written back.
class ProjectorControlDocument : public QVDocument
{
public:
    static constexpr const char* kWarningText = "ProjectorControl Warning: One or more projector files could "
                                                "not be found.\n\nShow projector file list?";
    static constexpr const char* kErrorText =
        "ProjectorControl Error: No projector files could be found.\n\nShow projector file list?";
    // The hint the views get when every page redrew from the fields.
    static constexpr std::intptr_t kRefreshHint = 463;

    enum class AutoPage
    {
        Manual,
        Batch
    };
    // Makes the automatic manual-I2C and batch pages; null makes none.
    using AutoPageFactory = std::function<std::unique_ptr<CSelectionPage>(AutoPage kind)>;
    // Shows the file list for editing; true when the user stored a new list.
    using FileListEditor = std::function<bool()>;

    ProjectorControlDocument();
    ~ProjectorControlDocument() override;

    // Loads the enabled files; while some are missing the user may edit the
    // list and try again.
    void LoadProjectorFiles();
    // Rebuilds pages and commands from the enabled files; empty on success,
    // else the question to put to the user (kWarningText or kErrorText, with
    // a line before the question for each listed name that is no file: its
    // path and what it is, "/x/a.projector: not a regular file (a FIFO)").
    CString LoadEnabledFiles();
    void LoadProjectorFile(const CString& path);
    void ApplyAutoPages();

    // The first file page of exactly that name, or null.
    I2CPage* FindI2CPage(const CString& name) const;
    void AddPageWithUniqueName(std::unique_ptr<I2CPage> page);
    void RefreshAllPages();
    void AddPagesToView(CSelectionView& view);
    // The views outlive the document (their frames go later): they let go of
    // the pages first.
    void OnCloseDocument() override;

    std::vector<CSelectionPage*> GetPages() const;
    CSelectionPage* GetBatchPage() const { return m_batchPage; }
    CSelectionPage* GetManualPage() const { return m_manualPage; }
    FieldProducer& GetPageProducer() { return m_pageProducer; }
    FieldProducer& GetCommandProducer() { return m_commandProducer; }
    const std::vector<TagPage*>& GetStatusPanes() const { return m_statusPanes; }
    const std::vector<I2CParser*>& GetStatusPaneParsers() const { return m_statusPaneParsers; }
    bool GetAutoPages() const { return m_autoPages; }

    // Process-wide seams: the automatic pages and the list editor (the file
    // list dialog in the product).
    static void SetAutoPageFactory(AutoPageFactory factory);
    static void SetFileListEditor(FileListEditor editor);
    // Runs the list editor; false without one.
    static bool EditFileList();

private:
    void ReleasePages();
    void DetachPagesFromViews();
    void ReleaseFiles();
    std::unique_ptr<CSelectionPage> MakeAutoPage(AutoPage kind);
    bool HasPage(const CString& name) const;

    std::vector<std::unique_ptr<CSelectionPage>> m_pages;
    std::list<std::unique_ptr<I2CParser>> m_files;
    std::vector<TagPage*> m_statusPanes;
    std::vector<I2CParser*> m_statusPaneParsers;
    CSelectionPage* m_batchPage = nullptr;
    CSelectionPage* m_manualPage = nullptr;
    // The automatic pages while loading; they stay or go in ApplyAutoPages.
    CSelectionPage* m_autoManual = nullptr;
    CSelectionPage* m_autoBatch = nullptr;
    FieldProducer m_pageProducer{FieldProducer::kImmediate};
    FieldProducer m_commandProducer{FieldProducer::kImmediate};
    FieldProducerGroup m_group;
    bool m_autoPages = true;
};
