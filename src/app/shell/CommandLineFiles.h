#pragma once

#include "platform/CString.h"

// What a start says of the files its command line names. The suite opens
// none of them: a batch file runs with "-runbatch:", an image downloads with
// "-flashloader:". With a window the "Error Log" names a file that is not
// there (a mistyped "/rnubatch:a.bf" is taken for a path, and told as the
// file it was taken for). Without a window nobody would see a file opened:
// each one is named on standard error and the start ends before anything
// runs, so "zynplen a.bf && echo done" does not report a run that never
// happened.
namespace zyn::commandline
{
// The "Error Log" line of a start with a window for `path` when it is not
// there; empty when it is.
CString MissingWithAWindow(const CString& path);
// The line that names `path` when a start without a window refuses it.
CString RefusedWithoutAWindow(const CString& path);
// The line after the refusals of a start without a window: how a batch file
// or a download is asked for.
CString NothingWasRun();
} // namespace zyn::commandline
