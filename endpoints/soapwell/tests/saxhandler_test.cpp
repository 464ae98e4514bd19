// The handler framework of the request reader: names, the namespace scope
// of open elements and the handler stack, driven event by event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "endpoints/soapwell/CBaseHandler.h"
#include "endpoints/soapwell/CSaxParseException.h"
#include "endpoints/soapwell/SoapRequestRecord.h"
#include "endpoints/soapwell/Utf8Text.h"

namespace {
std::string narrow(const std::u16string& s) { return ToUtf8(s); }

TEST(SaxNames, SplitQName) {
  // The name is split at its first colon only, so "a:b:c" gives "a" and "b:c". Without a colon the
  // prefix is empty, and a colon at either end leaves that side empty.
  struct Case {
    std::u16string text, prefix, local;
  } cases[] = {
      {u"p:name", u"p", u"name"}, {u"name", u"", u"name"}, {u"p:", u"p", u""},     {u":name", u"", u"name"},
      {u"a:b:c", u"a", u"b:c"},   {u"", u"", u""},         {u"xmlns:x", u"xmlns", u"x"},
  };
  for (const auto& c : cases) {
    auto [prefix, local] = SplitQName(c.text);
    EXPECT_EQ(prefix, c.prefix) << narrow(c.text);
    EXPECT_EQ(local, c.local) << narrow(c.text);
  }
}

TEST(SaxNames, IsNamespaceDeclaration) {
  // The name must equal "xmlns" or begin with "xmlns:", in lower case. "xmlns:" with nothing
  // behind it still counts, while "xmlnsx" and "p:xmlns" do not.
  struct Case {
    std::u16string name;
    bool declaration;
  } cases[] = {
      {u"xmlns", true},      {u"xmlns:p", true},  {u"xmlns:", true},   {u"xmlnsx", false},
      {u"XMLNS", false},     {u"p:xmlns", false}, {u"xmln", false},    {u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNamespaceDeclaration(c.name), c.declaration) << narrow(c.name);
}

// A child handler that takes every element itself and notes what it gets.
class Recorder : public CChildHandler {
 public:
  // One list for all depths, in order of arrival. The first character tells the kind: "<" for a
  // start, "/" for an end and a quote for text.
  std::vector<std::string> events;
  CChildHandler* startElement(const std::u16string&, const std::u16string& localName, const std::u16string&,
                              const SaxAttributes&) override {
    events.push_back("<" + narrow(localName));
    // Returning itself makes the recorder the handler of the element's content too, so nested
    // elements land in the same list.
    return this;
  }
  void endElement(const std::u16string&, const std::u16string& localName, const std::u16string&) override {
    events.push_back("/" + narrow(localName));
  }
  void characters(const char16_t* chars, size_t length) override {
    events.push_back("'" + narrow(std::u16string(chars, length)));
  }
};

// The smallest concrete root: it hands the content of the envelope to the recorder and leaves
// names, scope and the handler stack to CBaseHandler.
class TestRoot : public CBaseHandler {
 public:
  explicit TestRoot(SoapRequestRecord* record) : CBaseHandler(record) {}
  Recorder recorder;
  // Scope handling has no need of metadata, so both lookups throw; a call to either would end the
  // test with an exception.
  const WebServiceOperation& GetOperation() override { throw 1; }
  const WebServiceStruct& FindStruct(const std::u16string&) override { throw 1; }

 protected:
  CChildHandler* EnvelopeHandler() override { return &recorder; }
};

// Builds the attribute as a namespace-aware parser reports it: prefix "p" gives the name "xmlns:p"
// with local name "p", and an empty prefix gives "xmlns" for both.
SaxAttribute declaration(const std::u16string& prefix, const std::u16string& uri) {
  return {prefix.empty() ? u"xmlns" : u"xmlns:" + prefix, XMLNS_NS, prefix.empty() ? u"xmlns" : prefix, uri};
}

// Prints the bindings in the order GetInScopeNamespaces returns them. The expected strings are
// sorted by prefix with the default namespace first, so that order is part of the check.
std::string scope(const CBaseHandler& h) {
  std::string text;
  for (const auto& [prefix, uri] : h.GetInScopeNamespaces()) text += "[" + narrow(prefix) + "=" + narrow(uri) + "]";
  return text;
}

TEST(SaxScope, InnerDeclarationsHideOuterOnesUntilTheirElementEnds) {
  SoapRequestRecord record;
  TestRoot root(&record);
  const std::u16string env = SOAP11_ENVELOPE_NS;
  EXPECT_EQ(root.ResolvePrefix(u""), u"");
  // The ordinary attribute "a" stands among the declarations to show that it does not enter the
  // scope. The declarations are given as s, p and default but must come back sorted.
  root.startElement(env, u"Envelope", u"s:Envelope",
                    {declaration(u"s", env), declaration(u"p", u"urn:outer"), declaration(u"", u"urn:default"),
                     {u"a", u"", u"a", u"1"}});
  EXPECT_EQ(root.ResolvePrefix(u"p"), u"urn:outer");
  EXPECT_EQ(root.ResolvePrefix(u""), u"urn:default");
  // An unknown prefix resolves to an empty string and not to an error, so a caller cannot tell it
  // from an undeclared default namespace by this result.
  EXPECT_EQ(root.ResolvePrefix(u"q"), u"");
  EXPECT_EQ(scope(root), "[=urn:default][p=urn:outer][s=" + narrow(env) + "]");

  // Redeclaring p replaces its visible binding, so p is listed once with the inner URI, while b is
  // new and s and the default are inherited.
  root.startElement(u"urn:inner", u"Inner", u"p:Inner", {declaration(u"p", u"urn:inner"), declaration(u"b", u"urn:b")});
  EXPECT_EQ(root.ResolvePrefix(u"p"), u"urn:inner");
  EXPECT_EQ(root.ResolvePrefix(u"b"), u"urn:b");
  EXPECT_EQ(scope(root), "[=urn:default][b=urn:b][p=urn:inner][s=" + narrow(env) + "]");

  root.startElement(u"", u"Plain", u"Plain", {declaration(u"", u"")});  // undeclares the default
  EXPECT_EQ(root.ResolvePrefix(u""), u"");
  // The undeclared default stays listed with an empty URI. Leaving it out would let urn:default of
  // the outer element show through.
  EXPECT_EQ(scope(root), "[=][b=urn:b][p=urn:inner][s=" + narrow(env) + "]");
  root.endElement(u"", u"Plain", u"Plain");
  EXPECT_EQ(root.ResolvePrefix(u""), u"urn:default");

  root.endElement(u"urn:inner", u"Inner", u"p:Inner");
  // Ending Inner takes back both of its effects: p returns to the outer URI and b is unknown
  // again.
  EXPECT_EQ(root.ResolvePrefix(u"p"), u"urn:outer");
  EXPECT_EQ(root.ResolvePrefix(u"b"), u"");
  EXPECT_EQ(scope(root), "[=urn:default][p=urn:outer][s=" + narrow(env) + "]");

  root.characters(u"x", 1);
  root.endElement(env, u"Envelope", u"s:Envelope");
  EXPECT_EQ(scope(root), "");
  root.characters(u"after", 5);  // after the document element: nobody hears it
  // The start of the Envelope is missing because the root handles that itself, yet its end is
  // passed to the recorder. Text that follows the Envelope is dropped.
  EXPECT_EQ(root.recorder.events, (std::vector<std::string>{"<Inner", "<Plain", "/Plain", "/Inner", "'x", "/Envelope"}));
}

// The document element is accepted only as the SOAP 1.1 Envelope, and its
// encodingStyle in the envelope namespace is recorded.
TEST(SaxScope, DocumentElementMustBeTheSoap11Envelope) {
  const std::u16string env = SOAP11_ENVELOPE_NS;
  // An empty error means that the element is accepted. Otherwise the message names the element as
  // URI, colon and local name, or as the local name alone when there is no URI.
  struct Case {
    std::u16string uri, local;
    std::string error;
  } cases[] = {
      {env, u"Envelope", ""},
      {u"", u"Envelope", "Unknown XML Message, invalid root element 'Envelope'"},
      {u"urn:x", u"Envelope", "Unknown XML Message, invalid root element 'urn:x:Envelope'"},
      {env, u"envelope", "Unknown XML Message, invalid root element '" + narrow(env) + ":envelope'"},
      {env + u"x", u"Envelope", "Unknown XML Message, invalid root element '" + narrow(env) + "x:Envelope'"},
  };
  for (const auto& c : cases) {
    SoapRequestRecord record;
    // A preset value other than the accepted one, so that the check below can show a refused
    // element leaves the field untouched.
    record.envelopeKind = 7;
    TestRoot root(&record);
    std::string error;
    try {
      // The attribute carries the envelope's namespace URI itself, so it can be recognised
      // although the prefix s is not declared in this call.
      root.startElement(c.uri, c.local, c.local, {{u"s:encodingStyle", env, u"encodingStyle", u"urn:enc"}});
    } catch (const CSaxParseException& e) {
      error = narrow(e.GetMessage());
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(record.envelopeKind, c.error.empty() ? SOAP_RECORD_SOAP11 : 7u);
    EXPECT_EQ(record.encodingStyle, c.error.empty() ? u"urn:enc" : u"");
  }
}
}  // namespace
