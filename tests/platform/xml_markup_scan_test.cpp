#include "platform/xml_markup_scan.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QXmlStreamReader>
#include <gtest/gtest.h>
#include <random>

namespace qmx {
namespace {

// Well-formed documents whose comments, CDATA sections, instructions, attribute values and
// document type hold quotes, brackets, '>' and what looks like markup.
class DocumentMaker {
public:
    explicit DocumentMaker(unsigned seed) : m_random(seed) {}

    QByteArray make()
    {
        m_elements = 0;
        QByteArray document;
        if (chance(2))
            document += "<?xml version=\"1.0\"?>\n";
        if (chance(2))
            document += "<!DOCTYPE r [<!ENTITY e \"it's <a/> ]>\"><!ENTITY f '\"q\" ]> <b/>'><!-- it's <c -->"
                        "<?pi ]> <d?><!ELEMENT r ANY>]>\n";
        document += miscellany();
        document += element(0);
        document += miscellany();
        return document;
    }
    qint64 elements() const { return m_elements; }

private:
    bool chance(int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(m_random) == 1; }

    QByteArray miscellany()
    {
        static const char* const pieces[] = {"", "<!-- <a> - it's -->", "<?pi <b \"x?>", "\n"};
        return pieces[std::uniform_int_distribution<int>(0, 3)(m_random)];
    }

    QByteArray element(int depth)
    {
        ++m_elements;
        static const char* const names[] = {"a", "_b", "c:d", "\xC3\xA9"};
        const QByteArray name = names[std::uniform_int_distribution<int>(0, 3)(m_random)];
        QByteArray start = '<' + name;
        if (chance(2))
            start += " x=\"1 > 0 ' ]\" y='\"!x\"'";
        if (chance(3))
            start += " z = 'a=b' xmlns:p=\"=\"";
        if (chance(4))
            return start + "/>";
        QByteArray content;
        for (int children = std::uniform_int_distribution<int>(0, depth < 3 ? 3 : 0)(m_random); children > 0;
             --children)
            content += chance(2) ? element(depth + 1) : text();
        return start + '>' + content + "</" + name + '>';
    }

    QByteArray text()
    {
        static const char* const pieces[] = {"plain > text ' \" ]", "<![CDATA[<a> <!-- ]] ]>]]>", "<!--<a/>-->",
                                             "<?pi <a/> ?>", "&lt;a&gt;"};
        return pieces[std::uniform_int_distribution<int>(0, 4)(m_random)];
    }

    std::mt19937 m_random;
    qint64 m_elements = 0;
};

struct Pass {
    QList<qsizetype> startTags;
    QList<qsizetype> attributes;  // of each start tag
    bool unclosed = false;
};

// Runs a scan to its end, checking that each call finds something further on and that the end
// stays where it is.
template <typename Text>
Pass scanned(Text text)
{
    XmlMarkupScan<Text> scan(text);
    Pass pass;
    qsizetype last = -1;
    using Found = typename XmlMarkupScan<Text>::Found;
    for (qsizetype calls = 0; calls <= text.size() + 1; ++calls) {
        const Found found = scan.next();
        EXPECT_GT(scan.position(), last) << "call " << calls;
        EXPECT_LE(scan.position(), text.size());
        last = scan.position();
        if (found != Found::StartTag) {
            pass.unclosed = found == Found::Unclosed;
            EXPECT_FALSE(pass.unclosed == scan.unclosed().isEmpty());
            EXPECT_EQ(scan.next(), found) << "the end moved";
            EXPECT_EQ(scan.position(), last) << "the end moved";
            return pass;
        }
        pass.startTags.append(scan.position());
        pass.attributes.append(scan.attributes());
    }
    ADD_FAILURE() << "more start tags than characters";
    return pass;
}

// The bytes and the characters of an ASCII document give the same pass.
Pass scannedBothWays(const QByteArray& document)
{
    const Pass bytes = scanned(QByteArrayView(document));
    const QString text = QString::fromLatin1(document);
    const Pass characters = scanned(QStringView(text));
    EXPECT_EQ(bytes.startTags, characters.startTags);
    EXPECT_EQ(bytes.unclosed, characters.unclosed);
    return bytes;
}

// The attributes of each element the stream reads, in document order.
QList<qsizetype> attributesTheStreamReads(const QByteArray& document)
{
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    QList<qsizetype> attributes;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            attributes.append(reader.attributes().size());
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << " in " << document.toStdString();
    return attributes;
}

TEST(XmlMarkupScan, FindsEachElementOfAWellFormedDocumentOnceWithItsAttributes)
{
    DocumentMaker maker(20240301);
    for (int i = 0; i < 300; ++i) {
        const QByteArray document = maker.make();
        SCOPED_TRACE(document.toStdString());
        const Pass pass = scanned(QByteArrayView(document));
        EXPECT_FALSE(pass.unclosed);
        EXPECT_EQ(pass.startTags.size(), maker.elements());
        EXPECT_EQ(pass.attributes, attributesTheStreamReads(document));
    }
}

// Every prefix of a document, as a reply cut short gives it, and every document with markup
// that opens something put in anywhere: the pass only moves forward and ends, and up to where
// the text was changed it finds what it finds in the whole document.
TEST(XmlMarkupScan, OnlyMovesForwardOverCutAndDamagedDocuments)
{
    static const char* const openers[] = {"<!", "\"", "'", "<!--", "<?", "<![CDATA[", "[", "]", "<!x \"",
                                          "<!DOCTYPE a '"};
    DocumentMaker maker(20240302);
    std::mt19937 random(20240303);
    for (int i = 0; i < 40; ++i) {
        const QByteArray document = maker.make();
        SCOPED_TRACE(document.toStdString());
        const Pass whole = scannedBothWays(document);
        for (qsizetype cut = 0; cut < document.size(); ++cut) {
            const Pass prefix = scannedBothWays(document.left(cut));
            ASSERT_LE(prefix.startTags.size(), whole.startTags.size()) << "cut at " << cut;
            EXPECT_EQ(prefix.startTags, whole.startTags.first(prefix.startTags.size())) << "cut at " << cut;
        }
        for (const char* opener : openers) {
            const qsizetype at = std::uniform_int_distribution<qsizetype>(0, document.size())(random);
            const QByteArray damaged = document.left(at) + opener + document.mid(at);
            const Pass pass = scannedBothWays(damaged);
            for (const qsizetype tag : pass.startTags) {
                if (tag < at) {
                    EXPECT_TRUE(whole.startTags.contains(tag)) << opener << " at " << at;
                }
            }
        }
    }
}

}  // namespace
}  // namespace qmx
