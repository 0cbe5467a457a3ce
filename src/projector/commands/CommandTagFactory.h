#pragma once

#include "layout/parser/LayoutTag.h"

#include <memory>

// The element classes of the command language by element name (compared
// without regard to case); null for names that are not command elements,
// which the caller hands on to the layout language.
namespace CommandTagFactory
{
std::unique_ptr<LayoutTag> Create(const CString& name);
}
