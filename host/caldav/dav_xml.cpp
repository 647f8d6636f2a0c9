// Multistatus answers read with libxml2's tree, element by namespace and local name; request
// bodies written with its text writer, so that every href and token is escaped as XML needs.
#include "host/caldav/dav_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace dev {

namespace {

// Turns WebDAV and CalDAV answers into plain structs and flags, and builds the XML bodies of the
// requests. For reading, each public function parses into an XmlDocument through ParseDocument,
// then walks the tree with Is, Child and TextOf; a multistatus also passes its successful props to
// ReadProp. What is read is copied into strings before the tree is freed, so results do not point
// into it. For writing, each body function drives an XmlBody: elements are opened and closed in
// nesting order, and Done returns the text. Nothing is shared between calls but the two namespace
// names.
constexpr const char* kDav = "DAV:";
constexpr const char* kCaldav = "urn:ietf:params:xml:ns:caldav";

// A parsed document, freed with its scope.
struct XmlDocument {
    // Stays null when parsing fails or was not reached; xmlFreeDoc accepts null, so the destructor
    // needs no test.
    xmlDocPtr doc = nullptr;
    ~XmlDocument() { xmlFreeDoc(doc); }
};

// Parses with no network, no DTD loaded or checked, no entity put in place of its reference
// (an entity's reference stays unexpanded), and libxml2's limits on depth and sizes kept.
bool ParseDocument(std::string_view body, XmlDocument& document, std::string& why) {
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // The length is passed along, so body need not end in a NUL. Without the recover option, a
    // document cut off midway gives null, not a partial tree.
    document.doc = xmlReadMemory(body.data(), int(body.size()), "answer.xml", nullptr, kOptions);
    if (document.doc == nullptr) {
        // The last error can be null, so the reason must stand without its detail. The detail is
        // held to 120 bytes.
        const xmlError* error = xmlGetLastError();
        why = "the answer is not well-formed XML" +
              (error && error->message ? std::string(" (") + std::string(error->message).substr(0, 120) + ")" : "");
        why.erase(std::remove(why.begin(), why.end(), '\n'), why.end());  // one line
        return false;
    }
    // This must come before any text is read: entity references are still nodes in the tree, and
    // xmlNodeGetContent would follow them into the content the DTD declares.
    if (document.doc->intSubset != nullptr || document.doc->extSubset != nullptr) {
        why = "the answer declares a DTD, which is not read";
        return false;
    }
    return true;
}

// Compares the namespace's URI, so the prefix a server picked does not matter. Null is accepted
// and gives false, and an element in no namespace, such as a plain html root, never matches.
bool Is(const xmlNode* node, const char* ns, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Looks at direct children only and returns the first match. A null node gives null, which lets
// callers nest it, as in TextOf(Child(...)), without testing each step.
const xmlNode* Child(const xmlNode* node, const char* ns, const char* name) {
    for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (Is(c, ns, name)) return c;
    return nullptr;
}

std::string TextOf(const xmlNode* node) {
    if (node == nullptr) return {};
    // libxml2 returns a newly allocated copy of all the text below the node, with character
    // references decoded. It has to be released with xmlFree, after the copy into value.
    xmlChar* text = xmlNodeGetContent(node);
    std::string value = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return value;
}

std::string Trim(std::string text) {
    const char* space = " \t\r\n";
    const size_t first = text.find_first_not_of(space);
    // Blank text must leave here, since the subtraction below needs both ends found. For "  /a/
    // \n", first is 2 and the last kept index is 4, so 3 characters remain.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// "HTTP/1.1 404 Not Found" → 404; 0 when it is not a status line.
int StatusCode(const std::string& line) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) return 0;
    // atoi stops at the first character that is no digit and gives 0 for none, so a missing reason
    // phrase does no harm. Callers trim first: a leading space would be taken for the one before
    // the code.
    return std::atoi(line.c_str() + space + 1);
}

// Adds one prop's values to r and leaves the fields it does not name alone, so a resource's
// successful propstats build up in the same r. prop must not be null.
void ReadProp(const xmlNode* prop, DavResource& r) {
    for (const xmlNode* p = prop->children; p; p = p->next) {
        // The quotes of the etag are part of its value and are kept. Calendar data, unlike the
        // other text values, is not trimmed.
        if (Is(p, kDav, "getetag")) r.etag = Trim(TextOf(p));
        else if (Is(p, kCaldav, "calendar-data")) r.calendarData = TextOf(p);
        else if (Is(p, kDav, "resourcetype")) {
            r.isCollection = Child(p, kDav, "collection") != nullptr;
            r.isCalendar = Child(p, kCaldav, "calendar") != nullptr;
        } else if (Is(p, kCaldav, "supported-calendar-component-set")) {
            std::vector<std::string> names;
            for (const xmlNode* c = p->children; c; c = c->next)
                if (Is(c, kCaldav, "comp")) {
                    // The attribute comes back as an allocated copy, or null when absent; a comp
                    // without a name adds nothing.
                    xmlChar* name = xmlGetProp(c, BAD_CAST "name");
                    if (name) names.emplace_back(reinterpret_cast<const char*>(name));
                    xmlFree(name);
                }
            // Set even when names is empty, so that a property present with no component differs
            // from one the server did not give, which leaves the optional unset.
            r.components = std::move(names);
        } else if (Is(p, kDav, "supported-report-set")) {
            // <supported-report><report><sync-collection/></report></supported-report>
            for (const xmlNode* s = p->children; s; s = s->next) {
                // Whitespace between elements is a node too; it has no children, so report is null
                // and the inner loop does not run.
                const xmlNode* report = Child(s, kDav, "report");
                // Only the local name is kept, so reports of the DAV: and CalDAV namespaces stand
                // in one list.
                for (const xmlNode* k = report ? report->children : nullptr; k; k = k->next)
                    if (k->type == XML_ELEMENT_NODE) r.reports.emplace_back(reinterpret_cast<const char*>(k->name));
            }
        } else if (Is(p, kDav, "current-user-principal")) r.principal = Trim(TextOf(Child(p, kDav, "href")));
        else if (Is(p, kCaldav, "calendar-home-set")) r.home = Trim(TextOf(Child(p, kDav, "href")));
        else if (Is(p, kDav, "sync-token")) r.syncToken = Trim(TextOf(p));
        else if (Is(p, kDav, "displayname")) r.displayName = Trim(TextOf(p));
    }
}

// A text writer into memory, freed with its scope.
class XmlBody {
public:
    // buffer_ is declared before writer_ and so is set first, which the writer's initializer
    // relies on. If either allocation fails, writer_ is null, and libxml2's writer calls return an
    // error for that.
    XmlBody() : buffer_(xmlBufferCreate()), writer_(buffer_ ? xmlNewTextWriterMemory(buffer_, 0) : nullptr) {
        xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", nullptr);
    }
    ~XmlBody() {
        // The writer goes first, because freeing it can still flush pending output into the
        // buffer.
        xmlFreeTextWriter(writer_);
        xmlBufferFree(buffer_);
    }
    XmlBody(const XmlBody&) = delete;
    XmlBody& operator=(const XmlBody&) = delete;

    // An element with a namespace prefix ("D:prop"), declaring the namespaces when given.
    void Open(const char* name) { xmlTextWriterStartElement(writer_, BAD_CAST name); }
    void Attribute(const char* name, const std::string& value) {
        xmlTextWriterWriteAttribute(writer_, BAD_CAST name, BAD_CAST value.c_str());
    }
    void Close() { xmlTextWriterEndElement(writer_); }
    void Empty(const char* name) {
        Open(name);
        Close();
    }
    // For an element with text and no attributes; the writer turns & into &amp; and < into &lt;.
    void Text(const char* name, const std::string& text) {
        xmlTextWriterWriteElement(writer_, BAD_CAST name, BAD_CAST text.c_str());
    }
    std::string Done() {
        xmlTextWriterEndDocument(writer_);
        // The writer holds output back, so the buffer is complete only after this flush. Ending
        // the document also closes elements still open.
        xmlTextWriterFlush(writer_);
        return buffer_ ? std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)), xmlBufferLength(buffer_))
                       : std::string();
    }
    xmlTextWriterPtr Writer() { return writer_; }
    // Call it right after opening the root element: attributes can be written only while the start
    // tag is still open. The writer takes "D:prop" as a plain name, so without these declarations
    // the prefixes would be unbound.
    void Namespaces() {
        Attribute("xmlns:D", kDav);
        Attribute("xmlns:C", kCaldav);
    }

private:
    xmlBufferPtr buffer_;
    xmlTextWriterPtr writer_;
};

}  // namespace

bool ParseMultistatus(std::string_view body, Multistatus& result, std::string& why) {
    // Clears what an earlier call left. After a false return, result may still hold the responses
    // read before the one refused.
    result = {};
    XmlDocument document;
    if (!ParseDocument(body, document, why)) return false;
    const xmlNode* root = xmlDocGetRootElement(document.doc);
    if (!Is(root, kDav, "multistatus")) {
        why = "the answer is not a WebDAV multistatus";
        return false;
    }
    for (const xmlNode* n = root->children; n; n = n->next) {
        // Only a token directly under the root is the collection's new one; a sync-token inside a
        // prop goes to that resource.
        if (Is(n, kDav, "sync-token")) result.syncToken = Trim(TextOf(n));
        if (!Is(n, kDav, "response")) continue;
        DavResource r;
        r.href = Trim(TextOf(Child(n, kDav, "href")));
        if (const xmlNode* status = Child(n, kDav, "status")) r.status = StatusCode(Trim(TextOf(status)));
        for (const xmlNode* ps = n->children; ps; ps = ps->next) {
            if (!Is(ps, kDav, "propstat")) continue;
            // A propstat without a status gives empty text, hence 0, and is passed over.
            const int status = StatusCode(Trim(TextOf(Child(ps, kDav, "status"))));
            const xmlNode* prop = Child(ps, kDav, "prop");
            // Integer division accepts 200 to 299: 404 / 100 is 4, so the empty properties listed
            // as not found cannot overwrite good values.
            if (status / 100 == 2 && prop) ReadProp(prop, r);
        }
        // One response without an href fails the whole answer, instead of being dropped from the
        // list unseen.
        if (r.href.empty()) {
            why = "the answer holds a response without an href";
            return false;
        }
        result.resources.push_back(std::move(r));
    }
    return true;
}

bool NamesDavPrecondition(std::string_view body, std::string_view name) {
    XmlDocument document;
    std::string ignored;
    // An empty body is answered without calling the parser, and a body that is not XML simply
    // names no precondition.
    if (body.empty() || !ParseDocument(body, document, ignored)) return false;
    const xmlNode* root = xmlDocGetRootElement(document.doc);
    if (!Is(root, kDav, "error")) return false;
    // name is copied into a string because Is compares with strcmp, which needs a NUL that a
    // string_view does not promise.
    for (const xmlNode* c = root->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && Is(c, kDav, std::string(name).c_str())) return true;
    return false;
}

namespace {

// The no-uid-conflict element under an error element at or below node, or null.
const xmlNode* UidConflictIn(const xmlNode* node) {
    // Covers node, its later siblings and their descendants in document order. The depth of the
    // recursion is bounded by the nesting limit the parser kept.
    for (const xmlNode* c = node; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (Is(c, kDav, "error"))
            for (const xmlNode* e = c->children; e; e = e->next)
                if (e->type == XML_ELEMENT_NODE && Is(e, kCaldav, "no-uid-conflict")) return e;
        if (const xmlNode* found = UidConflictIn(c->children)) return found;
    }
    return nullptr;
}

}  // namespace

// The answer is an error body (403 or 409), or a multistatus whose response for the resource
// holds the error, as some servers answer.
bool NamesUidConflict(std::string_view body, std::string& href) {
    href.clear();
    XmlDocument document;
    std::string ignored;
    if (body.empty() || !ParseDocument(body, document, ignored)) return false;
    // The pointer leads into document, so the href has to be copied out before this function
    // returns.
    const xmlNode* conflict = UidConflictIn(xmlDocGetRootElement(document.doc));
    if (conflict == nullptr) return false;
    // Only an href inside the conflict element counts; one belonging to the surrounding response
    // is not used.
    href = Trim(TextOf(Child(conflict, kDav, "href")));
    return true;
}

std::string PropfindCollectionBody() {
    XmlBody x;
    x.Open("D:propfind");
    x.Namespaces();
    x.Open("D:prop");
    // ReadProp has a branch for each of these names. One added only here would be asked for and
    // its answer dropped.
    for (const char* name : {"D:resourcetype", "D:displayname", "D:current-user-principal", "D:supported-report-set",
                             "D:sync-token", "C:calendar-home-set", "C:supported-calendar-component-set"})
        x.Empty(name);
    x.Close();
    x.Close();
    return x.Done();
}

std::string SyncCollectionBody(const std::string& token) {
    XmlBody x;
    x.Open("D:sync-collection");
    x.Namespaces();
    // An empty token still writes the element, which asks for a first, complete sync.
    x.Text("D:sync-token", token);
    // Level 1 limits the report to the collection's direct members.
    x.Text("D:sync-level", "1");
    x.Open("D:prop");
    x.Empty("D:getetag");
    x.Close();
    x.Close();
    return x.Done();
}

namespace {

// A calendar-query for the etags of the collection's tasks, left open inside its VTODO filter
// (four elements: the query, the filter and the two component filters) for a narrower test.
void OpenTaskQuery(XmlBody& x) {
    x.Open("C:calendar-query");
    x.Namespaces();
    x.Open("D:prop");
    x.Empty("D:getetag");
    x.Close();
    x.Open("C:filter");
    x.Open("C:comp-filter");
    x.Attribute("name", "VCALENDAR");
    x.Open("C:comp-filter");
    x.Attribute("name", "VTODO");
}

}  // namespace

std::string CalendarQueryEtagsBody() {
    XmlBody x;
    OpenTaskQuery(x);
    // One close for each element OpenTaskQuery left open; its prop is already closed.
    for (int open = 0; open < 4; ++open) x.Close();
    return x.Done();
}

std::string CalendarQueryUidBody(const std::string& uid) {
    XmlBody x;
    OpenTaskQuery(x);
    x.Open("C:prop-filter");
    x.Attribute("name", "UID");
    x.Open("C:text-match");
    // Compares bytes, so upper and lower case differ.
    x.Attribute("collation", "i;octet");
    // Written through the raw writer because Text cannot make an element that has an attribute;
    // this call escapes the uid as well.
    xmlTextWriterWriteString(x.Writer(), BAD_CAST uid.c_str());
    // The four elements of OpenTaskQuery plus prop-filter and text-match.
    for (int open = 0; open < 6; ++open) x.Close();
    return x.Done();
}

std::string MultigetBody(const std::vector<std::string>& hrefs) {
    XmlBody x;
    x.Open("C:calendar-multiget");
    x.Namespaces();
    x.Open("D:prop");
    // Asking for the etag along with the data lets one answer give both for the same state of the
    // resource.
    x.Empty("D:getetag");
    x.Empty("C:calendar-data");
    x.Close();
    for (const std::string& href : hrefs) x.Text("D:href", href);
    x.Close();
    return x.Done();
}

}  // namespace dev
