#pragma once

#include "platform/gui/AccelTable.h"
#include "platform/gui/DocTemplate.h"
#include "platform/gui/MenuModel.h"

#include <cstdint>

class QVTool;

// A tool's document template. Its menu is the main menu without "&Help" with
// the tool's menu merged in; its accelerators are the main frame's followed by
// the tool's. The main frame shows both while one of its frames is active.
class QVDocTemplate : public zyn::DocTemplate
{
public:
    // The in-place resource every template carries (nothing activates in place).
    static constexpr std::uint32_t kContainerResourceId = 131;
    // The class library's text for a frame that could not be made.
    static constexpr std::uint32_t kFailedToCreateDocId = 61700;
    static constexpr const char* kFailedToCreateDoc = "Failed to create empty document.";

    // `toolMenu` and `toolAccelerators` are the template's own resources (an
    // empty menu: the template has none and keeps the main menu). A null area
    // takes the main frame's.
    QVDocTemplate(QVTool* owner, std::uint32_t resourceId, DocumentFactory makeDocument,
                  FrameFactory makeFrame, ViewFactory makeView, zyn::MenuModel toolMenu = {},
                  zyn::AccelTable toolAccelerators = {}, QMdiArea* area = nullptr);
    ~QVDocTemplate() override;

    QVTool* GetOwner() const { return m_owner; }
    std::uint32_t GetResourceId() const { return m_resourceId; }
    std::uint32_t GetContainerResourceId() const { return m_containerId; }

    // Builds the shared menu (GetSharedMenu) and accelerator table
    // (GetAccelTable) from the tool's own.
    void LoadTemplate();
    bool HasMenu() const { return !GetSharedMenu().IsEmpty(); }
    // Documents this template started new through OpenDocumentFrame.
    int GetToolUntitledCount() const { return m_untitledCount; }

    // The document's title becomes the tool's name.
    void SetDefaultTitle(zyn::Document& document) override;

    // Opens a frame on a document the tool made and added already. With a
    // path the document reads it; without, it starts new. Null on failure:
    // the frame is gone again (with auto-delete the document with it); when
    // the frame could not be made at all the document is deleted after the box.
    zyn::Document* OpenDocumentFrame(zyn::Document* document, const char* path, bool makeVisible);

protected:
    void OnCreateFrameFailed(zyn::Document& document) override;

private:
    QVTool* m_owner;
    std::uint32_t m_resourceId;
    std::uint32_t m_containerId = kContainerResourceId;
    zyn::MenuModel m_toolMenu;
    zyn::AccelTable m_toolAccelerators;
    int m_untitledCount = 0;
};
