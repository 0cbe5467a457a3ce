#include "app/tools/QVDocument.h"

#include "app/tools/QVDocTemplate.h"
#include "platform/gui/MdiChildFrame.h"
#include "platform/gui/View.h"

#include <QMdiArea>

QVDocument::QVDocument() = default;
QVDocument::~QVDocument() = default;

QVTool* QVDocument::GetTool()
{
    auto* docTemplate = dynamic_cast<QVDocTemplate*>(GetDocTemplate());
    return docTemplate ? docTemplate->GetOwner() : nullptr;
}

bool QVDocument::ActivateView(const std::function<bool(zyn::View&)>& isKind)
{
    for (zyn::View* view : GetViews())
    {
        if (!isKind(*view))
            continue;
        if (zyn::MdiChildFrame* frame = view->GetParentFrame())
        {
            if (QMdiArea* area = frame->mdiArea())
                area->setActiveSubWindow(frame);
            else
                frame->activateWindow();
        }
        view->setFocus();
        return true;
    }
    return false;
}

bool QVDocument::ActivateFirstView()
{
    return ActivateView([](zyn::View&) { return true; });
}
