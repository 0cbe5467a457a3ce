#include "log/view/PreferencePage.h"

PreferencePage::PreferencePage(QString caption, QWidget* parent) : QWidget(parent), m_caption(std::move(caption))
{
}

void PreferencePage::InitOnce()
{
    if (m_initialised)
        return;
    m_initialised = true;
    OnInitDialog();
}
