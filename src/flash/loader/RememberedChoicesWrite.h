#pragma once

#include <cstddef>

namespace zyn
{
class Profile;
}

// Writes a loader's remembered choices, the binary value `key` of `section`;
// false when they were not stored (the save never looks done). A settings
// file that could not be written was told by the store, with its reason, once
// a run: a box from each loader for the same failure would only repeat it, so
// only a failure the store did not tell gets the loader's own box.
bool WriteRememberedChoices(zyn::Profile& settings, const char* section, const char* key, const void* data,
                            std::size_t size);
