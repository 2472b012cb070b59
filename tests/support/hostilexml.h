#ifndef HOSTILEXML_H
#define HOSTILEXML_H

#include <QString>

// The crafted texts that every reader of XML from outside or from storage is
// tried with: nesting far past any depth limit, plain or behind something a
// look-over that stops early would not read past (an undeclared entity, a
// control character, UTF-16 that reads as something else unless it is
// decoded as the parser decodes it), nesting at and just past the reader's
// own limit, and a declared document type.
namespace HostileXml {

// A reader's documents: its text with "%1" where the nesting goes, that
// many elements deep (the root counts), and the deepest nesting the reader
// takes.
struct Shape
{
    QString text;
    int depthAt = 1;
    int limit = 32;
};

// Far past any limit: the DOM parser, descending once per level, would need
// some 34 MB of stack for it, more than any thread has.
constexpr int kDeep = 100000;

// Adds the columns "input" (QByteArray, the bytes as they come; UTF-8 but
// for the UTF-16 rows) and "refused" (bool), and one row per crafted text.
void addRows(const Shape &shape);

} // namespace HostileXml

#endif // HOSTILEXML_H
