#pragma once

// The demo panel in the whole suite, on the simulated demo controller in
// process: the tool opens samples/demo.projector with its link on the
// simulated bus, and Open() shows the "Demo" page with the journal of the
// bus cleared, so a test sees only the traffic of what it does.
#include "projector/DemoPanelSupport.h"
#include "projector/ProjectorShell.h"

#include "layout/pages/LayoutPage.h"
#include "sim/BusI2C.h"
#include "sim/DemoController.h"

#include <memory>

namespace zyn::test
{
class DemoPanelShell : public ProjectorShell
{
protected:
    DemoPanelShell()
    {
        UseFiles({SourceFile("samples/demo.projector")});
        makeLink = [this] { return std::make_unique<zyn::sim::BusI2C>(model, journal); };
    }

    void Open()
    {
        Start();
        Show();
        Frame().resize(1100, 760);
        Frame().show();
        ASSERT_TRUE(Select("Demo"));
        page = dynamic_cast<LayoutPage*>(View()->GetCurrentPage());
        ASSERT_NE(page, nullptr);
        RunEventLoopFor(20);
        journal.Clear();
    }
    ButtonWidget* Button(const char* text) { return PanelButton(*page, text); }

    zyn::sim::ProjectorModel model;
    zyn::sim::Journal journal;
    zyn::sim::DemoController controller{model};
    LayoutPage* page = nullptr;
};
} // namespace zyn::test
