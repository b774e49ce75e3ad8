#pragma once

class QUrl;

// Shows a document (the user's guide) in the desktop's browser or viewer, beside the program.
class DocumentOpener
{
public:
    virtual ~DocumentOpener() = default;
    // False when the desktop has nothing that opens it.
    virtual bool open(const QUrl &document) = 0;
};

class QtDocumentOpener final : public DocumentOpener
{
public:
    bool open(const QUrl &document) override;
};
