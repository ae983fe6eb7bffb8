// The store-address rule: every address a user, a credentials file or an order gives becomes
// the path by which the front host finds the store.
#include "config/store_address.h"

#include <gtest/gtest.h>

namespace qmx {
namespace {

struct ParseCase {
    const char* name;
    const char16_t* url;
    const char16_t* expected;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParseWebstoreURLCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseWebstoreURLCases, Normalises)
{
    const QString normalised = ParseWebstoreURL(QString::fromUtf16(GetParam().url));
    EXPECT_EQ(normalised, QString::fromUtf16(GetParam().expected));
    // A normalised address stays as it is, so each place may apply the rule again.
    EXPECT_EQ(ParseWebstoreURL(normalised), normalised);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseWebstoreURLCases,
    ::testing::Values(
        // As users type them.
        ParseCase{"BareHostInMixedCase", u"Shop.Example", u"shop.example/store/"},
        ParseCase{"HttpsAndSlash", u"https://shop.example/", u"shop.example/store/"},
        ParseCase{"HttpEndingInStore", u"http://shop.example/store", u"shop.example/store/"},
        ParseCase{"FolderWithSlash", u"shop.example/web/", u"shop.example/web/store/"},
        // The Part's own cases.
        ParseCase{"UpperCaseHttpsAndSlash", u"  HTTPS://Shop.Example.com/ ", u"shop.example.com/store/"},
        ParseCase{"EndsInStore", u"shop.example.com/store", u"shop.example.com/store/"},
        ParseCase{"EndsInWeb", u"shop.example.com/web/", u"shop.example.com/web/store/"},
        ParseCase{"FtpStays", u"ftp://shop.example.com", u"ftp://shop.example.com/store/"},
        // Further spellings.
        ParseCase{"AlreadyNormal", u"shop.example.com/store/", u"shop.example.com/store/"},
        ParseCase{"MistypedHttp", u"http//shop.example.com", u"shop.example.com/store/"},
        ParseCase{"MistypedHttps", u"https//shop.example.com", u"shop.example.com/store/"},
        ParseCase{"HostAndPort", u"HTTP://127.0.0.1:8443", u"127.0.0.1:8443/store/"},
        ParseCase{"StoreInsideAName", u"shop.example/mystore", u"shop.example/mystore/store/"},
        ParseCase{"TabsAndLineBreaks", u"\tshop.example\r\n", u"shop.example/store/"},
        ParseCase{"EmptyIsPlaceholder", u"   ", u"test.quillmart.invalid/store/"},
        ParseCase{"NothingIsPlaceholder", u"", u"test.quillmart.invalid/store/"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qmx
