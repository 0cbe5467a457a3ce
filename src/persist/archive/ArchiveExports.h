#pragma once

namespace zyn::archive
{
// The classes of this library registered for the archives under their export
// keys ("Value", and the mark-up tree's classes). The registrations are
// static objects of one translation unit; a static library drops that unit
// unless something refers to it, so every program that loads these classes
// through base pointers calls this once at start-up.
void RegisterArchiveExports();
} // namespace zyn::archive
