#pragma once

#include "platform/CString.h"
#include "platform/gui/CommandLineInfo.h"

#include <vector>

// The suite's command line: its own options on top of the class library's,
// and every argument kept in order for the tools, which look for options of
// their own ("-runbatch:", "-flashloader:", "-i2ctester:") in the raw list.
//
// A flag that none of them knows changes nothing, as the class library
// leaves it; it is kept aside so that the start can say so: a mistyped
// "--runbatch:x.bf" must not look like a run that went well. So are the
// files the command line names: the suite opens none of them, and a start
// that names one ("zynplen a.bf" for "-runbatch:a.bf") must say so too.
class QVCommandLineInfo : public zyn::CommandLineInfo
{
public:
    enum PlaybackSpeed
    {
        fastest = 0,
        faster = 1,
        normal = 2,
        slower = 3,
    };

    // The first record constructed is the process-wide one until destroyed.
    QVCommandLineInfo();
    ~QVCommandLineInfo() override;
    QVCommandLineInfo(const QVCommandLineInfo&) = delete;
    QVCommandLineInfo& operator=(const QVCommandLineInfo&) = delete;

    static QVCommandLineInfo* GetInstance();

    void ParseParam(const char* param, bool isFlag, bool isLast) override;
    bool IsKnownFlag(const char* word) const override;

    // Every argument in command-line order: flags as "-" and the text after
    // their first character, other arguments unchanged.
    const std::vector<CString>& GetRawArguments() const { return m_rawArguments; }
    // The flags nobody knows, as typed ("-rnubatch:x.bf"), in command-line order.
    const std::vector<CString>& GetUnknownFlags() const { return m_unknownFlags; }
    // The same for `arguments` (the command line after the program name),
    // without a record of its own.
    static std::vector<CString> UnknownFlags(const std::vector<CString>& arguments);
    // The arguments that name files, in command-line order: every one that
    // is no flag, but the word "helpassist" and the printer, driver and port
    // after the file of "-pt". A '/' before a word no option knows makes a
    // path, so a mistyped "/rnubatch:a.bf" is one of them.
    const std::vector<CString>& GetNamedFiles() const { return m_namedFiles; }
    // The same for `arguments`, parsed by a record that is not the
    // process-wide one.
    static std::vector<CString> NamedFiles(const std::vector<CString>& arguments);

    bool m_bPlay = false;
    CString m_strPlayFile;
    PlaybackSpeed m_nSpeed = normal;
    bool m_bBatch = false; // message boxes are suppressed
    bool m_bNoClose = false;
    bool m_bClose = false;
    bool m_bAutoDismiss = false; // the process's dialog boxes are clicked away
    CString m_strLibPath;
    bool m_bLibPath = false;
    bool m_bHelpAssist = false;
    CString m_strHelpIndex;
    bool m_bExportedProject = false;
    bool m_bExport = false;
    CString m_strExportPath;
    bool m_bOpenGuis = false;
    bool m_bInternalLog = true;
    bool m_bLindo = false;
    bool m_bBuildFlashImage = false;
    CString m_strConfigPath;
    CString m_strImportTo;
    bool m_bDumpTestData = false;

private:
    struct Unpublished
    {
    };
    // A record for a look at a command line: never the process-wide one.
    explicit QVCommandLineInfo(Unpublished) {}

    bool ParseOwnFlag(const char* param);

    std::vector<CString> m_rawArguments;
    std::vector<CString> m_unknownFlags;
    std::vector<CString> m_namedFiles;
};
