#pragma once

#include <QString>
#include <QWidget>

// A page of the Preferences dialog. The dialog creates every page when it
// opens, initialises each once (OnInitDialog), and on OK asks the pages in
// order to take their controls' values (OnApply); the first page that answers
// false keeps the dialog open. Tools hand their own pages to the dialog as
// PreferencePages.
class PreferencePage : public QWidget
{
public:
    explicit PreferencePage(QString caption, QWidget* parent = nullptr);

    // Whether the page is to be shown at all.
    virtual bool IsAvailable() const { return true; }
    // Fills the controls from what the page edits.
    virtual void OnInitDialog() {}
    // Takes the controls' values; false refuses (the dialog stays open).
    virtual bool OnApply() { return true; }
    // Asked before another page is shown; false keeps this one.
    virtual bool OnKillActive() { return true; }

    const QString& GetCaption() const { return m_caption; }
    // Runs OnInitDialog the first time only.
    void InitOnce();
    bool IsInitialised() const { return m_initialised; }

private:
    QString m_caption;
    bool m_initialised = false;
};
