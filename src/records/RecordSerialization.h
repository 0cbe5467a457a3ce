#pragma once

// The archive form of the record database. Lists are written as one element
// per item with no count, and read back by counting the elements, so only
// the suite's own XML archives can carry these classes.

#include "persist/archive/ValueSerialization.h"
#include "persist/archive/xml_iarchive.h"
#include "persist/archive/xml_oarchive.h"
#include "records/File.h"
#include "records/Filters.h"
#include "records/Record.h"
#include "records/Schema.h"
#include "records/Sorters.h"
#include "records/Table.h"

#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

namespace XmlDB::detail
{
// Writes every item of `items` as an element `name`, or reads as many items
// as there are such elements.
template <class Archive, class Item>
void ItemElements(Archive& ar, std::vector<Item>& items, const char* name)
{
    using boost::serialization::make_nvp;
    if constexpr (Archive::is_loading::value)
    {
        // Sized first: the items are read in place and never move while the
        // archive may still refer to them.
        items.clear();
        items.resize(ar.count_elements(name));
        for (Item& item : items)
            ar >> make_nvp(name, item);
    }
    else
    {
        for (const Item& item : items)
            ar << make_nvp(name, item);
    }
}
} // namespace XmlDB::detail

template <class Archive> void XmlDB::FieldDescriptor::serialize(Archive& ar, unsigned)
{
    using boost::serialization::make_nvp;
    if constexpr (Archive::is_loading::value)
    {
        std::string name, type, required, expression;
        ar >> make_nvp("Name", name);
        ar >> make_nvp("Type", type);
        ar >> make_nvp("IsRequired", required);
        ar >> make_nvp("ComputeExpression", expression);
        m_name = name;
        m_type = GetFieldType(type);
        m_required = required.empty() || GetBooleanValue(required);
        m_computeExpression = expression;
    }
    else
    {
        const std::string type = GetFieldTypeDescriptiveName(m_type);
        const std::string required = m_required ? "yes" : "no";
        ar << make_nvp("Name", m_name);
        ar << make_nvp("Type", type);
        ar << make_nvp("IsRequired", required);
        ar << make_nvp("ComputeExpression", m_computeExpression);
    }
}

template <class Archive> void XmlDB::Schema::serialize(Archive& ar, unsigned)
{
    detail::ItemElements(ar, m_entries, "FieldDescriptor");
    Validate();
}

template <class Archive> void XmlDB::Record::serialize(Archive& ar, unsigned)
{
    detail::ItemElements(ar, m_values, "Field");
}

template <class Archive> void XmlDB::TestList::serialize(Archive& ar, unsigned)
{
    using boost::serialization::make_nvp;
    ar& make_nvp("ID", m_id);
    ar& make_nvp("Description", m_description);
    detail::ItemElements(ar, m_tests, "Test");
}

template <class Archive> void XmlDB::Filters::serialize(Archive& ar, unsigned)
{
    detail::ItemElements(ar, m_filters, "Filter");
}

template <class Archive> void XmlDB::Sorters::serialize(Archive& ar, unsigned)
{
    detail::ItemElements(ar, m_sorters, "Sorter");
}

// Only the records: the database file writes the schema as an element of
// its own, ahead of the filters.
template <class Archive> void XmlDB::Table::serialize(Archive& ar, unsigned)
{
    detail::ItemElements(ar, m_records, "Record");
}

template <class Archive> void XmlDB::File::serialize(Archive& ar, unsigned)
{
    using boost::serialization::make_nvp;
    if constexpr (Archive::is_loading::value)
    {
        // Read into a schema of its own first: the filters are checked
        // against it and the records are read in its types.
        Schema schema;
        ar >> make_nvp("Schema", schema);
        ar >> make_nvp("Filters", m_filters);
        std::erase_if(m_filters.Items(), [&schema](const XmlDB::Filter& f) { return !f.IsValid(schema); });
        ar >> make_nvp("Sorters", m_sorters);
        // The records are read straight into values of the schema's types:
        // every record of the right length keeps its values, any other
        // becomes a record of defaults.
        ar.load_start("Table");
        if (ar.current_present())
            m_table.LoadRecords(ar, schema);
        else
        {
            m_table.ClearSchema();
            m_table.SetSchema(schema);
        }
        ar.load_end("Table");
    }
    else
    {
        ar << make_nvp("Schema", m_table.m_schema);
        ar << make_nvp("Filters", m_filters);
        ar << make_nvp("Sorters", m_sorters);
        ar << make_nvp("Table", m_table);
    }
}

BOOST_CLASS_EXPORT_KEY2(XmlDB::File, "XmlDB::File")
BOOST_CLASS_EXPORT_KEY2(XmlDB::Filters, "XmlDB::Filters")
BOOST_CLASS_EXPORT_KEY2(XmlDB::Filter, "XmlDB::Filter")
BOOST_CLASS_EXPORT_KEY2(XmlDB::Sorters, "XmlDB::Sorters")
BOOST_CLASS_EXPORT_KEY2(XmlDB::Sorter, "XmlDB::Sorter")
BOOST_CLASS_EXPORT_KEY2(XmlDB::Table, "XmlDB::Table")
BOOST_CLASS_EXPORT_KEY2(XmlDB::Schema, "XmlDB::Schema")
BOOST_CLASS_EXPORT_KEY2(XmlDB::Record, "XmlDB::Record")
