#include "FuzzTarget.h"

#include "layout/fields/FieldList.h"
#include "layout/fields/FieldProducer.h"
#include "layout/pages/LayoutPage.h"
#include "layout/parser/TagUI.h"
#include "layout/parser/TagWidgets.h"
#include "platform/MessageBoxService.h"
#include "platform/gui/Application.h"
#include "projector/commands/I2CParser.h"

#include <QWidget>

#include <memory>
#include <sstream>
#include <string>

namespace
{
// A panel page whose layout errors go nowhere: a refused page is a result.
class QuietPage final : public LayoutPage
{
public:
    using LayoutPage::LayoutPage;
    void Report(const CString&) override {}
};

// The pages are real windows: the fuzzer makes the application on the
// offscreen platform; the test program already has its own.
void EnsureApplication()
{
    if (QApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "zyn_fuzz_layout";
    static char* argv[] = {name, nullptr};
    static const std::unique_ptr<zyn::Application> application =
        std::make_unique<zyn::Application>(argc, argv);
}

void ParseAndBuild(const std::string& text)
{
    zyn::BatchMessageBoxService boxes;
    zyn::MessageBoxServiceOverride noBoxes(boxes);
    std::ostringstream errors;
    I2CParser parser(&errors);
    if (!parser.ParseText(text, "fuzz"))
        return;
    TagUI* ui = parser.GetUI();
    if (!ui)
        return;
    FieldProducer producer(FieldProducer::kImmediate);
    QWidget host;
    host.resize(800, 600);
    TagPosition position = ui->GetFirstChildPosition();
    while (TagPage* page = ui->GetNextPage(position))
    {
        QuietPage built(&producer, &parser, page);
        built.CreatePage(&host);
    }
}
} // namespace

// The panel pages of a ".projector" file: parsed by the file's reader, then
// every page built into its window, where positions, sizes, formats and
// control texts are read.
ZYN_FUZZ_TARGET(layout)
{
    EnsureApplication();
    // The fields are process-wide: each input starts with none and leaves none
    // behind.
    FieldList::DeleteInstance();
    ParseAndBuild(std::string(reinterpret_cast<const char*>(data), size));
    FieldList::DeleteInstance();
}
