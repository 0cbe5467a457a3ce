#pragma once

#include "platform/CString.h"

#include <boost/serialization/level.hpp>

// Our archives write a CString as the text of its element, exactly like a
// std::string; marking it primitive routes it to the archives' own load/save.
BOOST_CLASS_IMPLEMENTATION(CString, boost::serialization::primitive_type)
