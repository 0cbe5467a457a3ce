#pragma once

#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"

#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zyn::test
{
// Drops the white space the writer's indentation puts between tags, so golden
// texts do not depend on it.
std::string NormaliseXml(const std::string& text);

// Runs `body` on an output archive over a string and returns the document.
template <class Body>
std::string WriteXml(archive::ArchiveFlags flags, Body body)
{
    std::ostringstream out;
    {
        archive::xml_oarchive ar(out, flags);
        body(ar);
        ar.close();
    }
    return out.str();
}

// A small class hierarchy with the value kinds the archive must carry.
struct Shape
{
    virtual ~Shape() = default;
    std::string label;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& boost::serialization::make_nvp("label", label);
    }
};

struct Circle : Shape
{
    double radius = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& boost::serialization::make_nvp("Shape", boost::serialization::base_object<Shape>(*this));
        ar& boost::serialization::make_nvp("radius", radius);
    }
};

struct Sample
{
    int count = 0;
    unsigned flags = 0;
    unsigned char byte = 0;
    std::vector<double> numbers;
    std::string text;
    std::vector<int> list;
    std::unique_ptr<Shape> shape;

    template <class Archive>
    void serialize(Archive& ar, unsigned)
    {
        ar& boost::serialization::make_nvp("count", count);
        ar& boost::serialization::make_nvp("flags", flags);
        ar& boost::serialization::make_nvp("byte", byte);
        ar& boost::serialization::make_nvp("numbers", numbers);
        ar& boost::serialization::make_nvp("text", text);
        ar& boost::serialization::make_nvp("list", list);
        Shape* raw = shape.get();
        ar& boost::serialization::make_nvp("shape", raw);
        if constexpr (Archive::is_loading::value)
            shape.reset(raw);
    }
};

Sample MakeSample();
void ExpectSameSample(const Sample& expected, const Sample& actual);
} // namespace zyn::test

BOOST_CLASS_EXPORT_KEY2(zyn::test::Shape, "Shape")
BOOST_CLASS_EXPORT_KEY2(zyn::test::Circle, "Circle")
