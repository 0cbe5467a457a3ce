#pragma once

namespace XmlDB
{
// The record database's classes registered for the archives under their
// export keys ("XmlDB::File" and the others). A static library drops the
// registering unit unless something refers to it: programs that load these
// classes through base pointers call this once.
void RegisterRecordExports();
} // namespace XmlDB
