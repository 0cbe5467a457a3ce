#pragma once

class QVTool;

// What the host asks a document to find the tool it belongs to.
class QVToolDocument
{
public:
    virtual ~QVToolDocument() = default;
    virtual QVTool* GetTool() = 0;
};
