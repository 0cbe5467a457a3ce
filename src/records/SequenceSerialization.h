#pragma once

// The XML archive form of sequences: a segment keeps its bit number and type
// only; its extended type and time come back as their defaults.

#include "persist/archive/CStringSerialization.h"
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"
#include "records/Sequence.h"

#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

template <class Archive> void SequenceData::serialize(Archive& ar, unsigned)
{
    using boost::serialization::make_nvp;
    ar& make_nvp("BitNum", BitNum);
    ar& make_nvp("BitType", BitType);
    if constexpr (Archive::is_loading::value)
    {
        ExType = "NA";
        Time = 0.0;
    }
}

template <class Archive> void Sequence::serialize(Archive& ar, unsigned)
{
    using boost::serialization::make_nvp;
    ar& make_nvp("SequenceData", segments);
    ar& make_nvp("SeqString", seq_string);
}

BOOST_CLASS_EXPORT_KEY2(Sequence, "Sequence")
BOOST_CLASS_EXPORT_KEY2(SequenceData, "SequenceData")
