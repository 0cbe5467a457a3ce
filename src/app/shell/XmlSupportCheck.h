#pragma once

// Start-up check that the XML library every archive goes through works: its
// version matches the headers, a document can be made and an in-memory text
// writer can be made. Both checks always run; when either fails the user is
// told in a box and the answer is false (start-up then ends).
struct XmlCheckFaults
{
    bool document = false; // act as if making the document failed
    bool writer = false;   // act as if making the writer failed
};

bool CheckXmlSupport(XmlCheckFaults faults = {});
