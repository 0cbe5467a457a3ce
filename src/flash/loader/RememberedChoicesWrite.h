#pragma once

#include <cstddef>

namespace zyn
{
class Profile;
}

// Who asked for a save of the remembered choices.
enum class ChoicesSave
{
    // File > Save or Save All: the user waits for an answer.
    AskedByUser,
    // The saves on the way out, which nobody asked for one by one.
    OnTheWayOut,
};

// Writes a loader's remembered choices, the binary value `key` of `section`;
// false when they were not stored (the save never looks done). A save the
// user asked for that fails is answered with a box each time, with the
// system's reason. On the way out a settings file that could not be written
// was told by the store, with its reason, once a run: a box from each loader
// for the same failure would only repeat it, so only a failure the store did
// not tell gets the loader's own box.
bool WriteRememberedChoices(zyn::Profile& settings, const char* section, const char* key, const void* data,
                            std::size_t size, ChoicesSave save);
