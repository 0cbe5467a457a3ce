#pragma once

#include "platform/CString.h"

#include <vector>

// What a start says of the files its command line names. The suite opens
// none of them: a batch file runs with "-runbatch:", an image downloads with
// "-flashloader:". With a window the "Error Log" names a file that is not
// there (a mistyped "/rnubatch:a.bf" is taken for a path, and told as the
// file it was taken for). Without a window nobody would see a file opened:
// each one is named on standard error and the start ends before anything
// runs, so "zynplen a.bf && echo done" does not report a run that never
// happened.
//
// A name is the bytes the command line gave: a file name that is no UTF-8
// (a Latin-1 "j\xfcrgen.bf") names its file only as those bytes, so they are
// what is kept, opened and looked at; only a text shows it readably
// (zyn::Readable).
namespace zyn::commandline
{
// The arguments after the program's name, each its bytes as given. Qt takes
// its own options ("-platform", "-style") out of argv as the application is
// made: called after that, this is the list Qt's arguments() decodes.
std::vector<CString> ProgramArguments(int argc, const char* const* argv);
// The "Error Log" line of a start with a window for `path` when it names
// nothing that can be reached (nothing under the name, a folder on the way
// that may not be entered, an empty argument); empty when it is there.
CString NotThereWithAWindow(const CString& path);
// The line that names `path` when a start without a window refuses it.
CString RefusedWithoutAWindow(const CString& path);
// The line after the refusals of a start without a window: how a batch file
// or a download is asked for.
CString NothingWasRun();
} // namespace zyn::commandline
