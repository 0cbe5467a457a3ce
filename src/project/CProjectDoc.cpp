#include "project/CProjectDoc.h"

#include "project/IProjectHost.h"

#include <unistd.h>

CProjectDoc::CProjectDoc() = default;

CProjectDoc::~CProjectDoc()
{
    ReleaseLock();
}

bool CProjectDoc::OnNewDocument()
{
    return zyn::Document::OnNewDocument();
}

void CProjectDoc::OnCloseDocument()
{
    if (zyn::IProjectHost* host = zyn::GetProjectHost())
        host->CloseProjectTools();
    ReleaseLock();
}

void CProjectDoc::SetLock(int descriptor, const CString& path)
{
    ReleaseLock();
    m_lockHandle = descriptor;
    m_lockPath = path;
}

void CProjectDoc::ReleaseLock()
{
    // The handle is invalid after the first release, so a second close of
    // the document closes nothing (the number may belong to another file by
    // then).
    if (m_lockHandle < 0)
        return;
    ::close(m_lockHandle);
    m_lockHandle = -1;
    if (!m_lockPath.IsEmpty())
        ::unlink(m_lockPath);
    m_lockPath.Empty();
}
