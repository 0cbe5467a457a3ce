#pragma once

#include "persist/archive/CArchive.h"
#include "values/Value.h"

class Field;
class FieldList;

// The binary stored forms of a value and of a field record, the pieces of a
// ".projectorsettings" file (see FieldList::Serialize for the whole file).
//
// A value is written as version 4: int32 version, int32 kind tag, payload
// (Unsigned and Int an int32, String an archived CString, Data an int32 byte
// count and the bytes, Float and Double IEEE, Bool one byte). Versions 1 to 3
// are read too; any other version, or a kind the version does not know,
// raises CArchiveException::badSchema with the archive's path.
CArchive& operator<<(CArchive& archive, const Value& value);
CArchive& operator>>(CArchive& archive, Value& value);

// A field record: int32 version 1, the name as a CString, the value.
CArchive& operator<<(CArchive& archive, Field* const& field);
// Reads a record and sets the field of that name in the process-wide list,
// creating it when missing; `field` is that field.
CArchive& operator>>(CArchive& archive, Field*& field);

// Reads one field record into `list` and answers the field it set.
Field* ReadFieldRecord(CArchive& archive, FieldList& list);
