#pragma once

#include "app/tools/QVToolDocument.h"
#include "platform/gui/Document.h"

#include <functional>

namespace zyn
{
class View;
}

// The tools' document base: it belongs to the tool that owns its template.
class QVDocument : public zyn::Document, public QVToolDocument
{
public:
    QVDocument();
    ~QVDocument() override;

    // The owning tool of the document's template (null without one).
    QVTool* GetTool() override;

    // Activates the frame of the first view (in view order) of the kind and
    // gives it the focus; false when no view is of that kind.
    bool ActivateView(const std::function<bool(zyn::View&)>& isKind);
    template <class ViewClass> bool ActivateView()
    {
        return ActivateView([](zyn::View& view) { return dynamic_cast<ViewClass*>(&view) != nullptr; });
    }
    // The same for the first view of any kind.
    bool ActivateFirstView();
};
