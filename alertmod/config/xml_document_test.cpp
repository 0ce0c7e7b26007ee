#include "alertmod/config/xml_document.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace hx {
namespace {

std::string Nested(size_t levels, const std::string& open = "<Trellan>",
                   const std::string& close = "</Trellan>") {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += open;
  for (size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// One element with `count` attributes, whose values look like more of them.
std::string WithAttributes(size_t count) {
  std::string text = "<a";
  for (size_t i = 0; i < count; ++i) text += " v" + std::to_string(i) + "='w=\"x\" />'";
  return text + "/>";
}

TEST(XmlDocumentTest, MeasuresNestingAsTinyXmlReadsIt) {
  const std::pair<std::string, std::optional<size_t>> cases[] = {
      {"", 0},
      {"<a><b/><b><c/></b></a>", 3},
      {"<?xml version=\"1.0\" encoding='UTF-8'?><!-- <x><y><z> --><a></a>", 1},
      {"<!DOCTYPE a><a><![CDATA[<b><c><d>]]></a>", 1},
      {"<a v=\"/>\" w='</a>'><b/></a>", 2},
      {"<a v=1 w=x.y><b/></a>", 2},
      {"</x><a></a>", 1},  // a stray end tag outside the root is skipped
      {"<a><b>", std::nullopt},
      {"<a><!-- never closed", std::nullopt},
      {"<a v=x\"y\"/>", std::nullopt},
      {"<a\xC3\xA9/>", std::nullopt},                  // a non-ASCII name
      {std::string("<a>\0<b><c>", 10), std::nullopt},  // TinyXML stops at the NUL
      {WithAttributes(kMaxXmlAttributes), 1},
      {WithAttributes(kMaxXmlAttributes + 1), std::nullopt},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(XmlNestingDepth(text, 100), depth) << text;
}

TEST(XmlDocumentTest, RefusesDeepNestingBeforeParsing) {
  TiXmlDocument document;
  EXPECT_TRUE(ParseXmlDocument(Nested(kMaxXmlNesting), document));
  ASSERT_NE(document.RootElement(), nullptr);
  // Deep enough to overflow the stack inside TinyXML if it were parsed, or
  // broken: refused without nodes.
  const std::string refusals[] = {Nested(200000), Nested(kMaxXmlNesting + 1),
                                  Nested(100000, "<a x='</a>'>", "</a>"), "<a><b></a>", ""};
  for (const std::string& text : refusals) {
    TiXmlDocument refused;
    EXPECT_FALSE(ParseXmlDocument(text, refused)) << text.substr(0, 60);
    EXPECT_EQ(refused.FirstChild(), nullptr);
  }
  // A lead byte that TinyXML's UTF-8 mode would read together with the "<"
  // after it, nesting every following element; read byte by byte, these are
  // siblings.
  TiXmlDocument siblings;
  EXPECT_TRUE(ParseXmlDocument(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + Nested(100000, "<a>\xF0</a>", ""), siblings));
  ASSERT_NE(siblings.RootElement(), nullptr);
  EXPECT_EQ(siblings.RootElement()->FirstChildElement(), nullptr);
}

TEST(XmlDocumentTest, ParsesHostDocumentsByteForByte) {
  const std::pair<const char*, const char*> cases[] = {
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a n=\"Caf\xC3\xA9 &amp; B\"/>",
       "Caf\xC3\xA9 & B"},
      {"<?xml ?><a n=\"Caf&#xE9; &#x20AC;\"/>", "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"<?xml ?><a n=\"Caf\xE9 \xC3\"/>", "Caf\xE9 \xC3"},  // not UTF-8: byte by byte
      {"<a n=\"Caf&#xE9;\"/>", "Caf\xE9"},  // without a declaration, references name bytes
  };
  for (const auto& [text, value] : cases) {
    TiXmlDocument document;
    ASSERT_TRUE(ParseXmlDocument(text, document)) << text;
    EXPECT_STREQ(document.RootElement()->Attribute("n"), value) << text;
  }
}

// Shortest forms only, no surrogates, nothing above U+10FFFF, nothing cut short.
TEST(XmlDocumentTest, ValidUtf8) {
  for (const char* text : {"", "a\xC3\xA9", "\xF4\x8F\xBF\xBF"}) EXPECT_TRUE(IsValidUtf8(text));
  for (const char* text :
       {"\xC1\xBF", "\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE1\x80"}) {
    EXPECT_FALSE(IsValidUtf8(text)) << text;
  }
}

}  // namespace
}  // namespace hx
