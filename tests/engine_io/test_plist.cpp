/*
 * Checks the property list reader and writer through text held in memory and, at the end, through
 * a file found by way of FileUtils. One document with all element types is read value by value,
 * then a written tree must read back equal. Broken documents must each give a null value and an
 * error that starts with the file name and names the fault. The last test changes the content
 * roots of a shared singleton and has to put them back.
 */
#include <gtest/gtest.h>

#include "IoTestSupport.h"
#include "io/FileUtils.h"
#include "io/Plist.h"

using namespace engine;

namespace {

std::string wrap(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

const char* kAllTypes = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>name</key><string> two  spaces &amp; &lt;tag&gt; 中文 </string>
  <key>empty</key><string/>
  <key>count</key><integer>-42</integer>
  <key>big</key><integer>9223372036854775807</integer>
  <key>small</key><integer>-9223372036854775808</integer>
  <key>rate</key><real>0.25</real>
  <key>exp</key><real>-1.5e3</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>when</key><date>2024-01-02T03:04:05Z</date>
  <key>blob</key><data>
    AAEC
  </data>
  <key>list</key><array><integer>1</integer><dict><key>k</key><string>v</string></dict><array/></array>
</dict>
</plist>)";

TEST(Plist, ReadsEveryType) {
    PlistResult r = parsePlist(kAllTypes, "all.plist");
    ASSERT_TRUE(r.ok()) << r.error;
    const ValueMap& m = r.value.asValueMap();
    // Text inside a string element is kept to the letter: leading, trailing and double spaces
    // stay, and only the entities are decoded.
    EXPECT_EQ(valueAt(m, "name"), Value(" two  spaces & <tag> 中文 "));
    EXPECT_EQ(valueAt(m, "empty"), Value(""));
    EXPECT_EQ(valueAt(m, "count"), Value(-42));
    EXPECT_EQ(valueAt(m, "big"), Value(INT64_MAX));
    EXPECT_EQ(valueAt(m, "small"), Value(INT64_MIN));
    EXPECT_EQ(valueAt(m, "rate"), Value(0.25));
    EXPECT_EQ(valueAt(m, "exp"), Value(-1500.0));
    EXPECT_EQ(valueAt(m, "yes"), Value(true));
    EXPECT_EQ(valueAt(m, "no"), Value(false));
    EXPECT_EQ(valueAt(m, "when"), Value("2024-01-02T03:04:05Z"));
    // Data comes back as its base64 text, not as decoded bytes, with the line breaks and
    // indentation around it removed.
    EXPECT_EQ(valueAt(m, "blob"), Value("AAEC"));
    Value list(ValueVector{Value(1), Value(ValueMap{{"k", Value("v")}}), Value(ValueVector{})});
    EXPECT_EQ(valueAt(m, "list"), list);
    EXPECT_TRUE(valueAt(m, "absent").isNull());
}

TEST(Plist, WrittenPlistReadsBackTheSame) {
    // Picked to catch lossy writing: markup characters need escaping, 0.1 has no exact binary form
    // and so needs enough digits, and INT64_MIN has no positive counterpart to negate.
    Value v(ValueMap{
        {"text", Value("a <b> & \"c\" 中")},
        {"int", Value(INT64_MIN)},
        {"real", Value(0.1)},
        {"whole real", Value(3.0)},
        {"flag", Value(false)},
        {"nested", Value(ValueVector{Value(ValueMap{}), Value(ValueVector{Value(true)})})},
    });
    std::string text = writePlist(v);
    PlistResult r = parsePlist(text, "written.plist");
    ASSERT_TRUE(r.ok()) << r.error << "\n" << text;
    EXPECT_EQ(r.value, v) << text;
}

TEST(Plist, BadInputGivesOneErrorNamingFileAndFault) {
    // Seventy levels pass the limit of 64 while every tag is closed, so the depth check is what
    // fails and not the XML parser.
    std::string deep;
    for (int i = 0; i < 70; ++i) deep += "<array>";
    for (int i = 0; i < 70; ++i) deep += "</array>";
    std::string valid = kAllTypes;
    // The two integer rows lie exactly one step outside the 64-bit range, at INT64_MAX + 1 and
    // INT64_MIN - 1, so a reader that wraps or clamps is caught.
    struct Case {
        std::string text;
        const char* fault;
    } cases[] = {
        {valid.substr(0, valid.size() / 2), "malformed XML"},
        {"\x01\x02garbage\xff\xfe", "malformed XML"},
        {"", "malformed XML"},
        {"<root/>", "no <plist> root"},
        {wrap(""), "empty property list"},
        {wrap("<string/><string/>"), "more than one top-level object"},
        {wrap("<integer>9223372036854775808</integer>"), "out of range"},
        {wrap("<integer>-9223372036854775809</integer>"), "out of range"},
        {wrap("<integer>12abc</integer>"), "bad integer '12abc'"},
        {wrap("<integer/>"), "bad integer"},
        {wrap("<real>fast</real>"), "bad real"},
        {wrap("<real>1e999</real>"), "out of range"},
        {wrap("<dict><key>a</key></dict>"), "key 'a' has no value"},
        {wrap("<dict><string>a</string></dict>"), "expected <key>"},
        {wrap("<dict><key>a</key><true/><key>a</key><false/></dict>"), "key 'a' repeated"},
        {wrap("<dict><key>a</key><color/></dict>"), "unknown element <color>"},
        {wrap("<string><b/></string>"), "may not hold elements"},
        {wrap(deep), "nested deeper than 64"},
    };
    for (const auto& c : cases) {
        PlistResult r = parsePlist(c.text, "share/bad.plist");
        EXPECT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error.rfind("share/bad.plist: ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.fault), std::string::npos) << r.error;
        EXPECT_TRUE(r.value.isNull());
    }
}

TEST(Plist, ErrorsNameTheLine) {
    PlistResult r = parsePlist(wrap("\n<dict>\n<key>a</key>\n<integer>x</integer></dict>"), "f.plist");
    EXPECT_EQ(r.error, "f.plist: line 5: bad integer 'x'");
}

TEST(Plist, ReadsThroughFileUtils) {
    iotest::TempDir dir;
    dir.write("share/a.plist", wrap("<array><true/></array>"));
    FileUtils::getInstance().setContentRoots({dir.path()});
    PlistResult r = readPlistFile("share/a.plist");
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.value, Value(ValueVector{Value(true)}));
    // The reported name is the relative one that was asked for, not a path under the temporary
    // folder.
    EXPECT_EQ(readPlistFile("share/none.plist").error, "share/none.plist: file not found");
    // The roots live in a singleton and outlast this test. The checks above are EXPECTs, which do
    // not return early, so this reset is reached even when they fail.
    FileUtils::getInstance().setContentRoots({});
}

}  // namespace
