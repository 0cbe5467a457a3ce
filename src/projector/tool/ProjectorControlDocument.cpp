#include "projector/tool/ProjectorControlDocument.h"

#include "app/tools/CSelectionPage.h"
#include "app/tools/CSelectionView.h"
#include "layout/fields/FieldList.h"
#include "layout/pages/LayoutPage.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "log/streams/tostream.h"
#include "platform/FileExists.h"
#include "platform/MessageBoxService.h"
#include "platform/RegularFile.h"
#include "platform/settings/Profile.h"
#include "project/IProjectHost.h"
#include "projector/autolock/BuiltInButtonCommands.h"
#include "projector/commands/I2CParser.h"
#include "projector/commands/TagI2C.h"
#include "projector/executor/I2CConsumer.h"
#include "projector/executor/IProjectorHost.h"
#include "projector/tool/I2CPage.h"
#include "projector/tool/ProjectorFileList.h"
#include "projector/tool/StatusView.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace
{
ProjectorControlDocument::AutoPageFactory& AutoPages()
{
    static ProjectorControlDocument::AutoPageFactory factory;
    return factory;
}

ProjectorControlDocument::FileListEditor& Editor()
{
    static ProjectorControlDocument::FileListEditor editor;
    return editor;
}

// `question` with a line for each of `refused` before its last paragraph
// (the question itself).
CString WithRefusedFiles(const char* question, const std::vector<CString>& refused)
{
    if (refused.empty())
        return CString(question);
    const std::string text(question);
    const std::size_t last = text.rfind("\n\n");
    std::string named;
    for (const CString& line : refused)
        named += "\n" + line.str();
    return CString(text.substr(0, last) + "\n" + named + text.substr(last));
}

Tag* FindChildNoCase(const Tag& parent, const char* name)
{
    TagPosition position = parent.GetFirstChildPosition();
    while (Tag* child = parent.GetNextChild(position))
        if (child->GetName().CompareNoCase(name) == 0)
            return child;
    return nullptr;
}
} // namespace

void ProjectorControlDocument::SetAutoPageFactory(AutoPageFactory factory)
{
    AutoPages() = std::move(factory);
}

void ProjectorControlDocument::SetFileListEditor(FileListEditor editor)
{
    Editor() = std::move(editor);
}

bool ProjectorControlDocument::EditFileList()
{
    // A copy: the editor may replace itself while it runs.
    const FileListEditor editor = Editor();
    return editor && editor();
}

ProjectorControlDocument::ProjectorControlDocument() = default;

ProjectorControlDocument::~ProjectorControlDocument()
{
    // Pages first (they are consumers of the page producer), then the
    // executor with its registered commands, then the files' fields; the
    // producers and the parsed trees go last, as members.
    DetachPagesFromViews();
    ReleasePages();
    I2CConsumer::DeleteInstance();
    FieldList::GetInstance().DeleteByPrefix("pc_");
}

std::unique_ptr<CSelectionPage> ProjectorControlDocument::MakeAutoPage(AutoPage kind)
{
    return AutoPages() ? AutoPages()(kind) : nullptr;
}

void ProjectorControlDocument::OnCloseDocument()
{
    DetachPagesFromViews();
    QVDocument::OnCloseDocument();
}

void ProjectorControlDocument::DetachPagesFromViews()
{
    for (zyn::View* view : GetViews())
        if (auto* selectionView = dynamic_cast<CSelectionView*>(view))
        {
            for (const auto& page : m_pages)
                selectionView->RemovePage(page.get());
            selectionView->DetachFromToolTree();
        }
        else if (auto* status = dynamic_cast<StatusView*>(view))
        {
            status->Detach();
        }
}

void ProjectorControlDocument::ReleasePages()
{
    m_batchPage = nullptr;
    m_manualPage = nullptr;
    m_autoBatch = nullptr;
    m_autoManual = nullptr;
    m_pages.clear();
}

void ProjectorControlDocument::ReleaseFiles()
{
    // The executor indexes commands inside the trees: it forgets them
    // before any tree goes, so a reload never runs a freed command.
    if (I2CConsumer* consumer = I2CConsumer::GetInstance())
        consumer->Clear();
    m_statusPanes.clear();
    m_statusPaneParsers.clear();
    m_files.clear();
}

void ProjectorControlDocument::LoadProjectorFiles()
{
    for (;;)
    {
        const CString question = LoadEnabledFiles();
        if (question.IsEmpty())
            return;
        if (zyn::GetMessageBoxService().Show(question, zyn::kApplicationTitle,
                                             zyn::MB_YESNO | zyn::MB_ICONQUESTION) != zyn::IDYES)
            return;
        if (!EditFileList())
            return;
        if (IProjectorHost* host = IProjectorHost::Get())
            ProjectorFileList::Log(host->GetLogStream(), zyn::GetProfile());
    }
}

CString ProjectorControlDocument::LoadEnabledFiles()
{
    ReleasePages();
    ReleaseFiles();

    if (auto page = MakeAutoPage(AutoPage::Manual))
    {
        m_autoManual = page.get();
        m_pages.push_back(std::move(page));
    }
    if (auto page = MakeAutoPage(AutoPage::Batch))
    {
        m_autoBatch = page.get();
        m_pages.push_back(std::move(page));
    }

    m_pageProducer.AddGroup(&m_group);
    m_commandProducer.AddGroup(&m_group);
    m_commandProducer.SetNotifyOwn(false);
    m_pageProducer.SetNotifyOwn(true);
    I2CConsumer::GetInstance()->SetProducer(&m_commandProducer);

    bool loaded = false;
    bool missing = false;
    std::vector<CString> refused;
    for (const ProjectorFileEntry& entry : ProjectorFileList::Load(zyn::GetProfile()))
    {
        if (!entry.enabled)
            continue;
        if (zyn::FileExists(entry.path))
        {
            LoadProjectorFile(entry.path);
            loaded = true;
            continue;
        }
        missing = true;
        // Something under the name that is no file (a folder, a FIFO) is
        // named with what it is; a missing file says nothing more than the
        // question does.
        const zyn::RegularFile found = zyn::RegularFile::Examine(entry.path.str());
        if (found.Error() != 0 && found.Error() != ENOENT)
            refused.push_back(entry.path + ": " + found.ErrorText().c_str());
    }
    if (!loaded)
        return WithRefusedFiles(kErrorText, refused);
    if (missing)
        return WithRefusedFiles(kWarningText, refused);
    BuiltInButtonCommands::Install();
    ApplyAutoPages();
    I2CConsumer::GetInstance();
    return {};
}

void ProjectorControlDocument::LoadProjectorFile(const CString& path)
{
    if (path.IsEmpty())
        return;
    auto& parser = m_files.emplace_back(std::make_unique<I2CParser>());
    if (!parser->ParseFile(path.GetString(), true))
    {
        // A parse error was shown; a file that could not be read at all (no
        // rights, or a FIFO put under the name since it was listed) would
        // leave its pages missing without a word.
        if (!parser->GetOpenFailure().empty())
            zyn::WriteErrorLog("File: " + path + ", cannot be read: " + parser->GetOpenFailure().c_str());
        parser->TakeRoot();
        return;
    }
    Tag* root = parser->GetRoot();
    if (!root)
        return;

    if (auto* ui = dynamic_cast<TagUI*>(FindChildNoCase(*root, "ui")))
    {
        TagPosition position = ui->GetFirstChildPosition();
        while (TagPage* page = ui->GetNextPage(position))
        {
            const CString& id = page->id;
            if (id.CompareNoCase("statuspane") == 0)
            {
                m_statusPanes.push_back(page);
                m_statusPaneParsers.push_back(parser.get());
            }
            else if (id.CompareNoCase("I2CPage") == 0 || id.CompareNoCase("BatchPage") == 0)
            {
                const bool manual = id.CompareNoCase("I2CPage") == 0;
                CSelectionPage*& bound = manual ? m_manualPage : m_batchPage;
                if (bound)
                    continue;
                if (auto made = MakeAutoPage(manual ? AutoPage::Manual : AutoPage::Batch))
                {
                    bound = made.get();
                    m_pages.push_back(std::move(made));
                }
            }
            else if (I2CPage* existing = FindI2CPage(id); existing &&
                                                          existing->GetMergeMode() != TagPage::kMergeNone &&
                                                          page->merge != TagPage::kMergeNone)
                existing->AddPage(page, parser.get());
            else
                AddPageWithUniqueName(std::make_unique<I2CPage>(&m_pageProducer, parser.get(), page));
        }
    }

    TagPosition position = root->GetFirstChildPosition();
    while (Tag* device = root->GetNextChild(position))
    {
        if (device->GetName().CompareNoCase("i2c") != 0)
            continue;
        I2CConsumer::GetInstance()->RegisterDeviceCommands(*device, [](const CString& error) {
            zyn::GetMessageBoxService().Show(error, zyn::kApplicationTitle, zyn::MB_OK | zyn::MB_ICONERROR);
        });
        if (auto* i2c = dynamic_cast<TagI2C*>(device))
            i2c->GetTransport();
    }
}

void ProjectorControlDocument::ApplyAutoPages()
{
    m_autoPages = false;
    for (const auto& file : m_files)
    {
        Tag* root = file->GetRoot();
        Tag* ui = root ? FindChildNoCase(*root, "ui") : nullptr;
        if (!ui || ui->GetAttributeBool("autopages", true))
            m_autoPages = true;
    }
    auto drop = [this](CSelectionPage*& page)
    {
        if (!page)
            return;
        std::erase_if(m_pages, [page](const auto& owned) { return owned.get() == page; });
        page = nullptr;
    };
    if (!m_autoPages)
    {
        drop(m_autoManual);
        drop(m_autoBatch);
        return;
    }
    if (m_batchPage)
        drop(m_autoBatch);
    else
        m_batchPage = std::exchange(m_autoBatch, nullptr);
    if (m_manualPage)
        drop(m_autoManual);
    else
        m_manualPage = std::exchange(m_autoManual, nullptr);
}

I2CPage* ProjectorControlDocument::FindI2CPage(const CString& name) const
{
    for (const auto& page : m_pages)
        if (auto* filePage = dynamic_cast<I2CPage*>(page.get()); filePage && filePage->GetName() == name)
            return filePage;
    return nullptr;
}

bool ProjectorControlDocument::HasPage(const CString& name) const
{
    return FindI2CPage(name) != nullptr;
}

void ProjectorControlDocument::AddPageWithUniqueName(std::unique_ptr<I2CPage> page)
{
    const CString name = page->GetName();
    CString candidate = name;
    for (int counter = 2; HasPage(candidate); ++counter)
        candidate.Format("%s %d", name.GetString(), counter);
    page->SetId(candidate);
    m_pages.push_back(std::move(page));
}

void ProjectorControlDocument::RefreshAllPages()
{
    for (const auto& page : m_pages)
        if (auto* layoutPage = dynamic_cast<LayoutPage*>(page.get()))
            layoutPage->RefreshAll();
    UpdateAllViews(nullptr, kRefreshHint);
}

void ProjectorControlDocument::AddPagesToView(CSelectionView& view)
{
    for (const auto& page : m_pages)
        view.AddPage(page.get());
}

std::vector<CSelectionPage*> ProjectorControlDocument::GetPages() const
{
    std::vector<CSelectionPage*> pages;
    for (const auto& page : m_pages)
        pages.push_back(page.get());
    return pages;
}
